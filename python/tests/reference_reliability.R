# Reference values for test_reliability.py (run: Rscript reference_reliability.R): hand
# formulas on items q1-q5 of the forty cases in reference_factor.R. GNU PSPP's RELIABILITY
# (SET FORMAT=F12.8; MODEL=ALPHA /SUMMARY=TOTAL on q1-q5 and MODEL=SPLIT(3) on q1 q3 q5 q2 q4,
# equal-length Spearman-Brown) agrees to its eight printed decimals.
source_lines <- readLines("reference_factor.R")
rows <- sub("\".*", "", source_lines[grep("^[0-9],", source_lines)])
X <- read.csv(text = paste(rows, collapse = "\n"), header = FALSE, col.names = paste0("q", 1:6))[, 1:5]
stopifnot(nrow(X) == 40)
alpha <- function(Y) { j <- ncol(Y); j / (j - 1) * (1 - sum(apply(Y, 2, var)) / var(rowSums(Y))) }
cat("alpha", sprintf("%.10f", alpha(X)), "\n")
cat("alpha if deleted", sprintf("%.10f", sapply(1:5, function(i) alpha(X[, -i]))), "\n")
cat("corrected item-total", sprintf("%.10f", sapply(1:5, function(i) cor(X[, i], rowSums(X[, -i])))), "\n")
cat("mean", sprintf("%.10f", colMeans(X)), "\n")
cat("sd", sprintf("%.10f", apply(X, 2, sd)), "\n")
first <- X[, c(1, 3, 5)]; second <- X[, c(2, 4)]
r <- cor(rowSums(first), rowSums(second))
cat("split r", sprintf("%.10f", r), "SB", sprintf("%.10f", 2 * r / (1 + r)),
    "alphas", sprintf("%.10f", c(alpha(first), alpha(second))), "\n")
# omega: one-factor principal-axis factoring from squared multiple correlations, at most 50
# iterations, stop when the norm of the change of the communalities < 1e-8
R <- cor(X); h <- 1 - 1 / diag(solve(R))
for (it in 1:50) {
  Rr <- R; diag(Rr) <- h
  e <- eigen(Rr, symmetric = TRUE)
  l <- e$vectors[, 1] * sqrt(e$values[1])
  hn <- l^2; done <- sqrt(sum((hn - h)^2)) < 1e-8; h <- hn
  if (done) break
}
cat("omega", sprintf("%.10f", sum(l)^2 / (sum(l)^2 + sum(1 - l^2))), "\n")
