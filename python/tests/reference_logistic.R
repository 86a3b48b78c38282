set.seed(11)
n <- 40
x1 <- round(rnorm(n, 10, 3), 1); x2 <- round(runif(n, 0, 5), 2)
yb <- as.integer(runif(n) < plogis(-4 + 0.3 * x1 + 0.4 * x2))
y3 <- cut(-2 + 0.2 * x1 + 0.5 * x2 + rlogis(n), c(-Inf, -0.5, 1, Inf), labels = FALSE)
dput(list(x1 = x1, x2 = x2, yb = yb, y3 = y3))
g <- glm(yb ~ x1 + x2, family = binomial, control = glm.control(epsilon = 1e-15, maxit = 100)); s <- coef(summary(g))
cat("bin b", sprintf("%.15g", s[, 1]), "\n"); cat("bin se", sprintf("%.15g", s[, 2]), "\n"); cat("bin p", sprintf("%.15g", s[, 4]), "\n")
# The coefficient table: constant first; Wald = (B / SE)^2 and the bounds exp(B -/+ 1.96 SE).
b <- s[, 1]; se <- s[, 2]
cat("bin table", sprintf("%.3f", c(b, se, (b / se)^2, s[, 4], exp(b), exp(b - 1.96 * se), exp(b + 1.96 * se))), "\n")
cat("bin derived", sprintf("%.15g", c((b / se)^2, exp(b), exp(b - 1.96 * se), exp(b + 1.96 * se))), "\n")
cat("bin ll", sprintf("%.15g", c(logLik(g), logLik(glm(yb ~ 1, family = binomial)))), "\n")
p <- fitted(g); cat("bin tp fp fn tn", sum(p >= .5 & yb == 1), sum(p >= .5 & yb == 0), sum(p < .5 & yb == 1), sum(p < .5 & yb == 0), "\n")
# AUC as the Mann-Whitney probability (ties half)
cat("auc", sprintf("%.15g", mean(outer(p[yb == 1], p[yb == 0], function(a, b) (a > b) + 0.5 * (a == b)))), "\n")
# Hosmer-Lemeshow with 10 groups of the sorted probabilities, boundaries floor(seq(0, n, length = 11))
o <- order(p); b <- floor(seq(0, n, length.out = 11)); chi <- 0
for (i in 1:10) { idx <- o[(b[i] + 1):b[i + 1]]; O <- sum(yb[idx]); E <- sum(p[idx]); c <- length(idx); chi <- chi + (O - E)^2 / E + ((c - O) - (c - E))^2 / (c - E) }
cat("hl", sprintf("%.15g %.15g", chi, pchisq(chi, 8, lower.tail = FALSE)), "\n")
library(nnet)
yr <- factor(y3, levels = c(3, 2, 1))  # the highest category is the reference
m <- multinom(yr ~ x1 + x2, trace = FALSE, reltol = 1e-14, maxit = 1000)
cat("mn b", sprintf("%.12g", t(coef(m))), "\n"); cat("mn se", sprintf("%.10g", t(summary(m)$standard.errors)), "\n")
cat("mn ll", sprintf("%.12g", logLik(m)), "\n")
cat("mn hit", mean(as.character(predict(m)) == as.character(y3)), "\n")
library(MASS)
o <- polr(factor(y3) ~ x1 + x2, method = "logistic", Hess = TRUE, control = list(reltol = 1e-14, maxit = 1000))
cat("ord b", sprintf("%.10g", coef(o)), "\n"); cat("ord zeta", sprintf("%.10g", o$zeta), "\n")
cat("ord se", sprintf("%.8g", sqrt(diag(vcov(o)))), "\n"); cat("ord ll", sprintf("%.12g", logLik(o)), "\n")
cat("ord hit", mean(as.character(predict(o)) == as.character(y3)), "\n")
# One predictor: the optimizer stops on a flat gradient; no separation.
o1 <- polr(factor(y3) ~ x1, method = "logistic", Hess = TRUE, control = list(reltol = 1e-14, maxit = 1000))
cat("ord1", sprintf("%.10g", c(coef(o1), o1$zeta)), "\n"); cat("ord1 se", sprintf("%.8g", sqrt(diag(vcov(o1)))), "\n"); cat("ord1 ll", sprintf("%.12g", logLik(o1)), "\n")
# Ten categories with two large outer ones (MN_X, MN_Y of the test).
d <- data.frame(x = c(0.35, 0.82, 0.33, -1.3, 0.91, 0.45, -0.54, 0.58, 0.36, 0.29, 0.03, 0.55, -0.74, -0.16, -0.48, 0.6, 0.04, -0.29, -0.78, -0.26, 0.01, -0.28, 1.29, 1.01, -2.71, -1.89, -0.17, -0.42, 0.21, 0.22, 2.12, -1.11, -0.38, 2.04, 0.65, 0.66, -0.51, -1.65, 0.17, 0.11, -1.23, -0.68, -0.07, -0.94, -0.1, 0.1, 0.04, -0.51, 0.59, 0.89, 0.32, -0.82, 0.73, -0.5, 0.88, -1.07, 0.91, -0.02, -1.25, -0.31, 0.05, 0.27, -0.98, -1.11, 0.2, -0.47, 0.24, 0.76, -1.65, 0.25, 1.22, -0.3, -0.81, 0.75, 0.25, 0.9, -0.35, -1.48, -0.11, -0.45, 0.78, 0.19, -1.63, -1.2, 0.88, 0.68, -0.64, -0.0, 0.45, 0.47, 0.88, 0.26, -0.09, -0.26, 1.06, -2.25, -0.14, 0.03, -1.43, 0.33, -0.65, 0.86, -0.13, 0.67, 1.22, 0.38, -0.88, -1.51, 1.75, -0.11, -0.69, 0.14, -0.19, 0.85, 0.03, 0.01, -0.71, 0.47, -1.03, 0.67, 1.52, -1.52, -2.47, 0.62, 2.55, -1.0, -1.25, 0.59, -0.84, -0.51, -0.35, 0.53, -0.41, 0.28, -0.18, -0.84, -0.32, -0.95, 0.01, -1.12, -1.09, 1.46, -0.05, -0.05, 0.51, -0.42, -0.23, 0.43, 0.28, -1.16, 0.83, -0.59, -1.06, -0.9, -0.39, 1.63, -1.18, 0.16, -2.14, -0.0, 0.9, -0.24, -0.63, 0.23, 0.7, 0.66, 1.97, 0.21, -0.59, -0.13, -0.07, 0.11, -0.03, 0.17, -1.67, 0.83, -0.57, -1.17, 0.64, 1.32, 0.49, 0.16, -0.93, 2.87, 0.88, -1.14, -0.78, 0.09, -1.55, 0.17, -0.46, 1.23, 0.96, -2.71, 0.04, -1.62, 1.11, 0.17, 0.55, -1.07),
  y = c(10, 10, 10, 1, 10, 1, 1, 10, 8, 10, 7, 10, 1, 1, 9, 10, 1, 10, 1, 5, 1, 10, 3, 1, 1, 1, 1, 5, 5, 10, 10, 10, 10, 10, 10, 1, 1, 1, 1, 9, 1, 1, 1, 1, 10, 10, 9, 1, 6, 10, 1, 1, 1, 1, 1, 1, 8, 10, 1, 1, 10, 1, 1, 10, 10, 1, 1, 5, 1, 10, 8, 1, 10, 10, 1, 1, 3, 1, 9, 7, 1, 10, 9, 10, 10, 10, 1, 1, 1, 10, 10, 10, 1, 10, 1, 1, 1, 7, 2, 7, 1, 10, 10, 7, 10, 1, 1, 1, 10, 1, 1, 10, 10, 10, 1, 1, 1, 1, 10, 1, 7, 1, 1, 1, 1, 1, 1, 10, 10, 1, 1, 10, 10, 1, 10, 10, 1, 6, 1, 1, 1, 10, 5, 7, 1, 10, 1, 10, 7, 1, 1, 3, 1, 6, 4, 1, 10, 1, 9, 10, 10, 10, 1, 5, 6, 10, 10, 10, 1, 1, 7, 4, 1, 10, 5, 10, 1, 10, 10, 10, 1, 5, 1, 10, 1, 1, 2, 10, 1, 10, 1, 4, 10, 1, 1, 1, 10, 10, 10, 1))
m <- multinom(factor(y, levels = 10:1) ~ x, data = d, trace = FALSE, reltol = 1e-14, maxit = 2000)
cat("mn10 b", sprintf("%.10g", t(coef(m)))); cat(" se", sprintf("%.8g", t(summary(m)$standard.errors))); cat(" ll", sprintf("%.12g", logLik(m)), "\n")
# One case far out on the predictor (fitted probability 1 in double precision), no separation.
y <- c(0,1,0,1,0,0,1,1,0,1,1,1); x <- c(1:11, 200)
g <- glm(y ~ x, binomial, control = glm.control(epsilon = 1e-15)); cat("far", sprintf("%.15g", coef(summary(g))[2, 1:2]), "\n")
# Derived cells (test_derived_cells.py): relative risk ratios with Wald bounds at 1.96, as the
# table forms them, beside exp(confint(m)) (qnorm(0.975); the constants' upper bounds differ
# in the third decimal), and the ordinal odds ratios.
m <- multinom(factor(y3, levels = c(3, 2, 1)) ~ x1 + x2, trace = FALSE, reltol = 1e-14, maxit = 1000)
B <- t(coef(m)); SE <- t(summary(m)$standard.errors)  # columns: category 2, category 1
cat("mn rrr", sprintf("%.3f", exp(B)), "low", sprintf("%.3f", exp(B - 1.96 * SE)), "high", sprintf("%.3f", exp(B + 1.96 * SE)), "\n")
ci <- exp(confint(m)); cat("mn exp(confint) low", sprintf("%.3f", ci[, 1, ]), "high", sprintf("%.3f", ci[, 2, ]), "\n")
cat("mn high values", sprintf("%.10g", exp(B + 1.96 * SE)), "\n")
o <- polr(factor(y3) ~ x1 + x2, method = "logistic", Hess = TRUE, control = list(reltol = 1e-14, maxit = 1000))
cat("ord or", sprintf("%.3f", exp(coef(o))), "values", sprintf("%.10g", exp(coef(o))), "\n")
