set.seed(5)
n <- 30
x1 <- round(runif(n, 0, 4), 2); x2 <- round(rnorm(n, 100, 15), 1)
cnt <- rpois(n, exp(0.2 + 0.4 * x1 + 0.005 * (x2 - 100)))
pos <- round(rgamma(n, shape = 3, rate = 3 / exp(0.5 + 0.3 * x1)), 3)
bin <- as.integer(runif(n) < plogis(-1 + 0.8 * x1 - 0.01 * (x2 - 100)))
gau <- round(2 + 1.5 * x1 + 0.05 * x2 + rnorm(n), 2)
dput(list(x1 = x1, x2 = x2, cnt = cnt, pos = pos, bin = bin, gau = gau))
ctl <- glm.control(epsilon = 1e-15, maxit = 100)
for (f in list(list("gaussian", gau, gaussian()), list("binomial", bin, binomial()), list("poisson", cnt, poisson()), list("gamma", pos, Gamma(link = "log")))) {
  y <- f[[2]]; g <- glm(y ~ x1 + x2, family = f[[3]], control = ctl); g0 <- glm(y ~ 1, family = f[[3]], control = ctl); s <- coef(summary(g))
  cat(f[[1]], "b", sprintf("%.15g", s[, 1]), "\n"); cat(f[[1]], "se", sprintf("%.15g", s[, 2]), "\n")
  cat(f[[1]], "dev", sprintf("%.15g", deviance(g)), "ll", sprintf("%.15g", c(logLik(g), logLik(g0))), "\n")
}
# Dependents on a tiny scale (the fit must not take them for exact) and an exact Poisson fit.
y <- gau * 1e-9; g <- glm(y ~ x1, family = gaussian, control = glm.control(epsilon = 1e-15))
cat("tiny gaussian", sprintf("%.15g", coef(summary(g))[, 1:2]), sprintf("%.15g", c(deviance(g), logLik(g), logLik(glm(y ~ 1)))), "\n")
y <- pos * 1e-9; g <- glm(y ~ x1, family = Gamma(link = "log"), control = glm.control(epsilon = 1e-14, maxit = 200))
cat("tiny gamma", sprintf("%.15g", coef(summary(g))[, 1:2]), sprintf("%.15g", deviance(g)), "\n")
x <- 0:4; y <- 2^x; g <- glm(y ~ x, family = poisson, control = glm.control(epsilon = 1e-15))
cat("exact poisson", sprintf("%.15g", coef(summary(g))[, 1:2]), sprintf("%.15g", c(logLik(g), logLik(glm(y ~ 1, family = poisson)))), "\n")
# The likelihood-ratio test's cells (test_derived_cells.py): anova(null, fit, test = "Chisq").
for (f in list(list("binomial", bin, binomial()), list("poisson", cnt, poisson()))) {
  y <- f[[2]]; g0 <- glm(y ~ 1, family = f[[3]], control = ctl)
  for (g1 in list(glm(y ~ x1 + x2, family = f[[3]], control = ctl), glm(y ~ x1, family = f[[3]], control = ctl))) {
    a <- anova(g0, g1, test = "Chisq")
    cat(f[[1]], "lr", sprintf("%.3f", a$Deviance[2]), "df", a$Df[2], "p", sprintf("%.6g", a[["Pr(>Chi)"]][2]), "\n")
  }
}
# No finite optimum (test_fit_without_a_finite_optimum_says_so): R stops with large slopes.
x <- c(0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9); y <- c(0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1)
g <- suppressWarnings(glm(y ~ x, family = binomial)); cat("quasi-separated binomial b", sprintf("%.6g", coef(g)[2]), "\n")
x <- c(0, 0, 0, 0, 1, 1, 1, 1); y <- c(0, 0, 0, 0, 2, 3, 1, 4)
g <- glm(y ~ x, family = poisson); cat("zero-group poisson b", sprintf("%.6g", coef(g)[2]), "\n")
