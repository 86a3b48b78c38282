# Reference values for test_factor.py and test_kmo.py (run: Rscript reference_factor.R).
# Hand formulas for KMO, Bartlett and principal-axis factoring; factanal for maximum
# likelihood; varimax(normalize = FALSE) and the promax target step done by hand.
X <- read.csv(text = "
6,6,6,3,4,3
4,5,5,5,5,5
3,3,3,4,6,5
4,3,3,2,3,2
5,5,6,5,6,4
3,4,4,4,3,4
5,4,4,5,4,3
4,4,4,3,3,3
5,5,4,4,4,4
3,2,4,1,1,3
5,6,5,3,4,4
3,4,3,5,6,4
4,4,5,4,1,3
5,4,3,2,3,1
5,6,4,4,3,3
3,4,3,6,4,5
3,3,2,5,4,5
2,3,2,2,2,4
3,4,3,5,6,5
4,7,4,4,5,4
4,6,4,3,4,4
5,5,4,3,3,3
3,2,3,2,1,3
4,5,4,7,6,6
3,4,5,3,4,4
6,5,6,4,5,5
5,4,4,4,4,3
5,4,4,3,5,3
2,2,3,4,4,5
4,5,4,4,5,5
5,4,2,2,3,3
3,5,4,6,6,6
4,3,4,4,3,3
1,3,3,1,1,3
4,3,4,2,2,4
6,5,6,3,4,5
6,4,5,5,6,5
4,6,6,4,4,5
3,3,4,4,6,5
3,3,6,2,2,3", header = FALSE, col.names = paste0("q", 1:6))
R <- cor(X); n <- nrow(X); k <- ncol(X)
Ri <- solve(R); A <- -Ri / sqrt(outer(diag(Ri), diag(Ri)))
r2 <- R^2; diag(r2) <- 0; a2 <- A^2; diag(a2) <- 0
cat("KMO", sprintf("%.10f", sum(r2) / (sum(r2) + sum(a2))), "\n")
cat("MSA", sprintf("%.10f", rowSums(r2) / (rowSums(r2) + rowSums(a2))), "\n")
chi2 <- -(n - 1 - (2 * k + 5) / 6) * log(det(R))
cat("Bartlett", sprintf("%.10f", chi2), k * (k - 1) / 2, sprintf("%.10e", pchisq(chi2, k * (k - 1) / 2, lower.tail = FALSE)), "\n")
e <- eigen(R, symmetric = TRUE)
cat("eigen", sprintf("%.10f", e$values), "\n")
L <- e$vectors[, 1:2] %*% diag(sqrt(e$values[1:2]))
cat("pca |L|", sprintf("%.10f", abs(L)), "\n")
V <- varimax(L, normalize = FALSE, eps = 1e-12)$loadings
cat("pca varimax |L|", sprintf("%.10f", abs(V)), "\n")
# promax target step on the unnormalised varimax solution, power 4
Q <- V * abs(V)^3
U <- lm.fit(V, Q)$coefficients
U <- U %*% diag(sqrt(diag(solve(t(U) %*% U))))
P <- V %*% U; Phi <- solve(t(U) %*% U)
cat("pca promax pattern |P|", sprintf("%.10f", abs(P)), "\n")
cat("pca promax |phi12|", sprintf("%.10f", abs(Phi[1, 2])), "\n")
S <- P %*% Phi
W <- solve(R, S)
cat("pca promax score coef |W|", sprintf("%.10f", abs(W)), "\n")
Z <- scale(X)
cat("pca promax scores row 1 |F|", sprintf("%.10f", abs((Z %*% W)[1, ])), "\n")
# principal-axis factoring: SMC start, at most 50 iterations, stop when the change of the
# communalities has norm below 1e-8
smc <- 1 - 1 / diag(Ri)
cat("smc", sprintf("%.10f", smc), "\n")
h <- smc
for (it in 1:50) {
  Rr <- R; diag(Rr) <- h
  ee <- eigen(Rr, symmetric = TRUE)
  Lp <- ee$vectors[, 1:2] %*% diag(sqrt(ee$values[1:2]))
  hn <- rowSums(Lp^2)
  done <- sqrt(sum((hn - h)^2)) < 1e-8
  h <- hn
  if (done) break
}
cat("paf communalities", sprintf("%.10f", h), "\n")
Vp <- varimax(Lp, normalize = FALSE, eps = 1e-12)$loadings
cat("paf varimax |L|", sprintf("%.10f", abs(Vp)), "\n")
fa <- factanal(covmat = R, factors = 2, n.obs = n, rotation = "none")
cat("ml communalities", sprintf("%.10f", 1 - fa$uniquenesses), "\n")
fa5 <- factanal(covmat = cor(X[, 1:5]), factors = 2, n.obs = n, rotation = "none")
cat("ml communalities q1-q5", sprintf("%.10f", 1 - fa5$uniquenesses), fa5$converged, "\n")
