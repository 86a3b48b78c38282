x <- c(2.5, 3.1, 4.7, 3.8, 5.2, 6.1, 4.4, 7.0, 5.5, 6.8)
y <- c(1.2, 2.8, 3.1, 2.2, 4.9, 5.5, 3.0, 6.1, 4.2, 7.3)
z <- c(10, 8, 9, 7, 12, 11, 6, 13, 9, 14)
for (m in c("pearson","spearman","kendall")) {
  for (pr in list(c("x","y"), c("x","z"), c("y","z"))) {
    t <- suppressWarnings(cor.test(get(pr[1]), get(pr[2]), method=m, exact=FALSE))
    if (m == "kendall" && pr[2] == "y") t <- cor.test(x, y, method = "kendall")
    cat(m, pr, sprintf("%.15g %.15g\n", t$estimate, t$p.value))
  }
}
# partial correlation of x and y controlling z (first-order formula) and its t test with n-3 df
library(stats)
r <- cor(cbind(x,y,z)); rxy <- (r[1,2]-r[1,3]*r[2,3])/sqrt((1-r[1,3]^2)*(1-r[2,3]^2))
tt <- rxy*sqrt(7/(1-rxy^2)); cat("partial", sprintf("%.15g %.15g\n", rxy, 2*pt(-abs(tt),7)))
# via residuals of lm
e1 <- resid(lm(x~z)); e2 <- resid(lm(y~z)); cat("partial-resid", sprintf("%.15g\n", cor(e1,e2)))
# pairwise deletion (test_pairwise_deletion_matches_r): x's outlier sits in the row y lacks
x <- c(2.5, 3.1, NA, 3.8, 5.2, 6.1, 4.4, 7.0, 5.5, 6.8, 1e9)
y <- c(1.2, 2.8, 3.1, NA, 4.9, 5.5, 3.0, 6.1, 4.2, 7.3, NA)
z <- c(10, 8, 9, 7, NA, 11, 6, 13, 9, 14, 12)
m <- cbind(x, y, z); print(cor(m, use = "pairwise.complete.obs"), digits = 15); print(crossprod(!is.na(m)))
for (pr in list(c("x","y"), c("x","z"))) {
  a <- get(pr[1]); b <- get(pr[2]); ok <- !is.na(a) & !is.na(b)
  cat("pairwise", pr, sprintf("%.15g\n", cor.test(a[ok], b[ok])$p.value))
}
a <- 1e9 + c(1, 2, 4, 3, 7, NA, 5, 6); b <- c(0.5, 0.25, 1.5, 1.0, 2.0, 3, NA, 2.5)
cat("level", sprintf("%.15g\n", cor(a, b, use = "pairwise.complete.obs")))
