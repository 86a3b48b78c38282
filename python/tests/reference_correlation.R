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
