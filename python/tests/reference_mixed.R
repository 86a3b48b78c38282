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
# Scores t3 on t1 and a 0/1 group for 120 pupils in 8 classes of 15 (test_mixed.py builds the
# same columns). The noise of every class is a permutation of one set of values, so the class
# means carry no class effect and the REML class variance lies on its boundary 0; adding u
# per class gives a clearly positive one.
i <- 0:119; cl <- i %/% 15 + 1; j <- i %% 15
t1 <- 40 + ((i * 37) %% 41) / 2
grp <- as.numeric(((i * 7) %% 5) < 2)
d <- (((0:14 * 11) %% 15) - 7) * 1.5
s <- c(1, 2, 4, 7, 8, 11, 13, 14)
e <- d[(j * s[cl]) %% 15 + 1]
u <- c(-6, 3, 1, 7, -2, -7, 2, 4)
ctl <- lmeControl(tolerance = 1e-12, msTol = 1e-12, msMaxIter = 1000, maxIter = 1000, niterEM = 100)
for (shift in c(FALSE, TRUE)) {
  t3 <- 20 + 0.6 * t1 + 7 * grp + e + if (shift) u[cl] else 0
  for (m in c("REML", "ML")) {
    f <- lme(t3 ~ t1 + grp, random = ~ 1 | cl, method = m, control = ctl)
    s2 <- summary(f)$tTable
    cat(if (shift) "positive" else "boundary", m, "b", sprintf("%.15g", s2[, 1]), "se", sprintf("%.15g", s2[, 2]), "\n")
    cat(if (shift) "positive" else "boundary", m, "var", sprintf("%.15g", c(getVarCov(f)[1, 1], f$sigma^2)),
        "ll", sprintf("%.15g", logLik(f)), "\n")
  }
}
