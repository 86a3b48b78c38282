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
