library(nlme)
set.seed(21)
k <- 10; m <- 5; g <- rep(1:k, each = m); n <- k * m
x <- round(rnorm(n, 20, 4), 1); u <- rep(rnorm(k, 0, 2), each = m)
y <- round(5 + 0.3 * x + u + rnorm(n, 0, 1.5), 2)
dput(list(g = g, x = x, y = y))
f <- lme(y ~ x, random = ~ 1 | g, method = "REML", control = lmeControl(tolerance = 1e-12, msTol = 1e-12))
s <- summary(f)$tTable; cat("b", sprintf("%.15g", s[, 1]), "se", sprintf("%.15g", s[, 2]), "\n")
vc <- c(getVarCov(f)[1, 1], f$sigma^2); cat("var", sprintf("%.15g", vc), "ll", sprintf("%.15g", logLik(f)), "\n")
# A second predictor on a large level: z = 1e6 + ((0:49) %% 7) * 1000.
z <- 1e6 + ((0:49) %% 7) * 1000
f2 <- lme(y ~ x + z, random = ~ 1 | g, method = "REML", control = lmeControl(tolerance = 1e-12, msTol = 1e-12))
s <- summary(f2)$tTable; cat("b2", sprintf("%.15g", s[, 1]), "se2", sprintf("%.15g", s[, 2]), "\n")
cat("var2", sprintf("%.15g", c(getVarCov(f2)[1, 1], f2$sigma^2)), "ll2", sprintf("%.15g", logLik(f2)), "\n")
