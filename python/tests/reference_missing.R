# Reference values for test_missing.py (run: Rscript reference_missing.R): a hand-written
# multivariate-normal EM (observed-mean start, pairwise population covariances with 1e-6 on
# the diagonal, tolerance 1e-6 on the largest change of mu or Sigma, at most 500 iterations)
# and Little's MCAR statistic with MASS::ginv as the pseudo-inverse.
library(MASS)
X <- as.matrix(read.csv(text = "
41.2,8.2,2.0
NA,13.6,3.9
52.8,NA,3.4
54.9,12.8,NA
46.8,8.5,1.4
NA,NA,4.5
49.8,10.8,4.2
NA,NA,NA
46.9,8.9,3.3
NA,11.2,NA
50.8,11.0,3.1
51.9,NA,3.2
49.1,7.9,NA
43.5,8.9,1.5
NA,9.9,3.9
55.4,11.1,3.5
57.9,13.9,4.7
47.0,NA,2.7
48.1,9.0,NA
54.1,11.2,3.7
NA,10.3,2.5
51.3,7.1,1.5
53.3,8.6,NA
52.4,9.7,3.3", header = FALSE))
n <- nrow(X); k <- ncol(X)
obs <- !is.na(X)
mu <- colMeans(X, na.rm = TRUE)
S <- diag(k)
for (i in 1:k) for (j in i:k) {
  both <- obs[, i] & obs[, j]
  if (sum(both) > 1) {
    a <- X[both, i]; b <- X[both, j]
    S[i, j] <- S[j, i] <- mean((a - mean(a)) * (b - mean(b)))
  }
}
diag(S) <- diag(S) + 1e-6
keys <- apply(obs, 1, paste, collapse = "")
for (it in 1:500) {
  T1 <- rep(0, k); T2 <- matrix(0, k, k)
  for (key in unique(keys)) {
    rows <- X[keys == key, , drop = FALSE]
    o <- obs[keys == key, , drop = FALSE][1, ]; m <- !o
    if (any(m)) {
      if (any(o)) {
        B <- S[m, o, drop = FALSE] %*% ginv(S[o, o, drop = FALSE])
        rows[, m] <- sweep(sweep(rows[, o, drop = FALSE], 2, mu[o]) %*% t(B), 2, mu[m], "+")
        C <- S[m, m, drop = FALSE] - B %*% t(S[m, o, drop = FALSE])
      } else {
        rows[, m] <- matrix(mu[m], nrow(rows), sum(m), byrow = TRUE)
        C <- S[m, m, drop = FALSE]
      }
      T2[m, m] <- T2[m, m] + nrow(rows) * C
    }
    T1 <- T1 + colSums(rows); T2 <- T2 + t(rows) %*% rows
  }
  mu2 <- T1 / n; S2 <- T2 / n - outer(mu2, mu2)
  delta <- max(abs(mu2 - mu), abs(S2 - S)); mu <- mu2; S <- S2
  if (delta < 1e-6) break
}
cat("iterations", it, "\n")
cat("em mean", sprintf("%.10f", mu), "\n")
cat("em sd", sprintf("%.10f", sqrt(diag(S))), "\n")
d2 <- 0; df <- -k
for (key in unique(keys)) {
  o <- obs[keys == key, , drop = FALSE][1, ]
  if (!any(o)) next
  rows <- X[keys == key, o, drop = FALSE]
  d <- colMeans(rows) - mu[o]
  d2 <- d2 + nrow(rows) * drop(t(d) %*% ginv(S[o, o, drop = FALSE]) %*% d)
  df <- df + sum(o)
}
cat("little", sprintf("%.10f", d2), df, sprintf("%.10f", pchisq(d2, df, lower.tail = FALSE)), "\n")
