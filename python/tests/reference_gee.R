# GEE with an independence working correlation: the estimates are glm's; the robust
# covariance is the sandwich A^-1 B A^-1 with A = X' diag(v) X and
# B = sum over clusters of X_c' e_c e_c' X_c (v the variance function, e = y - mu), by hand
# (no GEE package on this machine).
set.seed(9)
k <- 8; m <- 4; cl <- rep(1:k, each = m); n <- k * m
x <- round(rnorm(n, 5, 2), 1); u <- rep(rnorm(k, 0, 1), each = m)
y <- round(1 + 0.5 * x + u + rnorm(n), 2); cnt <- rpois(n, exp(0.1 + 0.15 * x + 0.3 * u))
dput(list(cl = cl, x = x, y = y, cnt = cnt))
X <- cbind(1, x)
sandwich <- function(fit, v) {
  e <- fit$y - fitted(fit); A <- t(X) %*% (X * v)
  B <- Reduce(`+`, lapply(split(seq_len(n), cl), function(i) { s <- t(X[i, , drop = FALSE]) %*% e[i]; s %*% t(s) }))
  Ai <- solve(A); Ai %*% B %*% Ai
}
g <- glm(y ~ x); V <- sandwich(g, rep(1, n)); cat("gau b", sprintf("%.15g", coef(g)), "se", sprintf("%.15g", sqrt(diag(V))), "\n")
p <- glm(cnt ~ x, family = poisson, control = glm.control(epsilon = 1e-15)); V <- sandwich(p, fitted(p)); cat("poi b", sprintf("%.15g", coef(p)), "se", sprintf("%.15g", sqrt(diag(V))), "\n")
# Binomial: yb = y > 3, glm with the sandwich built from the score contributions.
yb <- as.integer(y > 3)
m <- glm(yb ~ x, family = binomial, control = glm.control(epsilon = 1e-15)); X <- model.matrix(m)
e <- yb - fitted(m); W <- fitted(m) * (1 - fitted(m)); B <- solve(crossprod(X, W * X))
meat <- Reduce(`+`, lapply(split(seq_along(yb), cl), function(i) { u <- crossprod(X[i, , drop = FALSE], e[i]); u %*% t(u) }))
cat("bin b", sprintf("%.15g", coef(m)), "se", sprintf("%.15g", sqrt(diag(B %*% meat %*% B))), "\n")
# Pairs whose residuals move against each other: the AR1 search finds no positive
# correlation, so AR1 is independence, that is lm with the cluster sandwich.
x <- 1:12; y <- c(2.1, 0.9, 4.2, 2.8, 6.1, 3.9, 8.2, 6.1, 9.9, 8.0, 12.1, 10.2); cl <- rep(1:6, each = 2)
m <- lm(y ~ x); X <- model.matrix(m); e <- resid(m); B <- solve(crossprod(X))
meat <- Reduce(`+`, lapply(split(seq_along(y), cl), function(i) crossprod(X[i, , drop = FALSE], e[i]) %*% t(crossprod(X[i, , drop = FALSE], e[i]))))
cat("pairs", sprintf("%.15g", coef(m)), sprintf("%.15g", sqrt(diag(B %*% meat %*% B))), "\n")
