# Derived cells the result tables print, for test_derived_cells.py (run: Rscript
# reference_derived_cells.R). The data are those of test_survival.py, test_logistic.py and
# test_glm.py, generated as reference_survival.R, reference_logistic.R and reference_glm.R
# generate them. Wald bounds are printed twice: with 1.96, as the tables form them, and
# from R's own qnorm(0.975) intervals (conf.int, confint); they agree at 3 decimals except
# for the multinomial constants' upper bounds.
cells <- function(label, v) cat(label, sprintf("%.3f", v), "\n")
pcell <- function(label, p) cat(label, sub("^0", "", sprintf("%.3f", p)), "\n")

library(survival)
set.seed(3)
n <- 40
g <- rep(c(1, 2, 3), length.out = n); age <- round(rnorm(n, 60, 8)); x <- round(runif(n), 2)
t <- round(rexp(n, 0.05 * exp(0.03 * (age - 60) + 0.5 * (g == 2))), 0) + 1
cens <- round(runif(n, 5, 60)); time <- pmin(t, cens); status <- as.integer(t <= cens)
m <- coxph(Surv(time, status) ~ age + x, ties = "breslow", control = coxph.control(eps = 1e-14, iter.max = 100))
s <- summary(m)
b <- coef(m); se <- sqrt(diag(vcov(m)))
cells("cox hr", exp(b)); cells("cox low 1.96", exp(b - 1.96 * se)); cells("cox high 1.96", exp(b + 1.96 * se))
cells("cox conf.int", t(s$conf.int[, c(1, 3, 4)]))
cat("cox values", sprintf("%.10g", c(exp(b), exp(b - 1.96 * se), exp(b + 1.96 * se))), "\n")

set.seed(11)
n <- 40
x1 <- round(rnorm(n, 10, 3), 1); x2 <- round(runif(n, 0, 5), 2)
yb <- as.integer(runif(n) < plogis(-4 + 0.3 * x1 + 0.4 * x2))
y3 <- cut(-2 + 0.2 * x1 + 0.5 * x2 + rlogis(n), c(-Inf, -0.5, 1, Inf), labels = FALSE)
library(nnet)
yr <- factor(y3, levels = c(3, 2, 1))  # the highest category is the reference
mn <- multinom(yr ~ x1 + x2, trace = FALSE, reltol = 1e-14, maxit = 1000)
B <- t(coef(mn)); SE <- t(summary(mn)$standard.errors)  # columns: category 2, category 1
cells("mn rrr", exp(B)); cells("mn low 1.96", exp(B - 1.96 * SE)); cells("mn high 1.96", exp(B + 1.96 * SE))
cat("mn high 1.96 values", sprintf("%.10g", exp(B + 1.96 * SE)), "\n")
ci <- exp(confint(mn)); cells("mn exp(confint) low", ci[, 1, ]); cells("mn exp(confint) high", ci[, 2, ])
library(MASS)
o <- polr(factor(y3) ~ x1 + x2, method = "logistic", Hess = TRUE, control = list(reltol = 1e-14, maxit = 1000))
cells("ord or", exp(coef(o))); cat("ord or values", sprintf("%.10g", exp(coef(o))), "\n")

set.seed(5)
n <- 30
x1 <- round(runif(n, 0, 4), 2); x2 <- round(rnorm(n, 100, 15), 1)
cnt <- rpois(n, exp(0.2 + 0.4 * x1 + 0.005 * (x2 - 100)))
pos <- round(rgamma(n, shape = 3, rate = 3 / exp(0.5 + 0.3 * x1)), 3)
bin <- as.integer(runif(n) < plogis(-1 + 0.8 * x1 - 0.01 * (x2 - 100)))
ctl <- glm.control(epsilon = 1e-15, maxit = 100)
for (f in list(list("binomial", bin, binomial()), list("poisson", cnt, poisson()))) {
  y <- f[[2]]; g1 <- glm(y ~ x1 + x2, family = f[[3]], control = ctl); g0 <- glm(y ~ 1, family = f[[3]], control = ctl)
  a <- anova(g0, g1, test = "Chisq")
  cat(f[[1]], "lr df", a$Df[2], "\n"); cells(paste(f[[1]], "lr"), a$Deviance[2]); pcell(paste(f[[1]], "lr p"), a[["Pr(>Chi)"]][2])
  # One predictor: its own df.
  g1 <- glm(y ~ x1, family = f[[3]], control = ctl); a <- anova(g0, g1, test = "Chisq")
  cat(f[[1]], "x1 lr df", a$Df[2], "\n"); cells(paste(f[[1]], "x1 lr"), a$Deviance[2]); pcell(paste(f[[1]], "x1 lr p"), a[["Pr(>Chi)"]][2])
}
