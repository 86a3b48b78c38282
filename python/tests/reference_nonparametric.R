# Reference values for tests/test_nonparametric.py: Rscript tests/reference_nonparametric.R
options(digits = 15)
show <- function(label, x) cat(label, format(x, digits = 15), "\n")

# Mann-Whitney: 5 and 7 cases, no ties (exact), then ties with both groups above 8.
a <- c(1.1, 2.3, 3.8, 4.4, 5.9); b <- c(2.9, 4.9, 6.1, 6.5, 7.2, 8.0, 9.3)
e <- wilcox.test(a, b, exact = TRUE); s <- wilcox.test(a, b, exact = FALSE, correct = TRUE)
show("mw exact W p", c(e$statistic, e$p.value)); show("mw asym p", s$p.value)
a <- c(3, 4, 4, 5, 6, 6, 6, 7, 8, 9); b <- c(5, 6, 7, 7, 8, 8, 9, 10, 10, 11, 12)
s <- wilcox.test(a, b, exact = FALSE, correct = TRUE)
r <- rank(c(a, b)); n1 <- 10; n2 <- 11; N <- 21; t <- table(c(a, b))
U <- sum(r[1:n1]) - n1 * (n1 + 1) / 2
sig <- sqrt(n1 * n2 / 12 * ((N + 1) - sum(t^3 - t) / (N * (N - 1))))
cc <- U - n1 * n2 / 2
show("mw ties U W p z", c(U, sum(r[1:n1]), s$p.value, sign(cc) * max(abs(cc) - 0.5, 0) / sig))

# Wilcoxon signed rank: zeros and ties (normal approximation without correction), and exact.
x <- c(12, 15, 11, 14, 13, 16, 12, 15, 10, 18); y <- c(14, 16, 13, 15, 15, 18, 12, 17, 13, 17)
s <- wilcox.test(x, y, paired = TRUE, exact = FALSE, correct = FALSE)
d <- (x - y)[x != y]; rk <- rank(abs(d)); n <- length(d); tt <- table(abs(d))
z <- (sum(rk[d > 0]) - n * (n + 1) / 4) / sqrt(n * (n + 1) * (2 * n + 1) / 24 - sum(tt^3 - tt) / 48)
show("wx V p z r rminus", c(s$statistic, s$p.value, z, z / sqrt(n), sum(rk[d < 0])))
x <- c(1.83, 0.50, 1.62, 2.48, 1.68, 1.88, 1.55, 3.06, 1.30)
y <- c(0.878, 0.647, 0.598, 2.05, 1.06, 1.29, 1.06, 3.14, 1.29)
e <- wilcox.test(x, y, paired = TRUE, exact = TRUE); s <- wilcox.test(x, y, paired = TRUE, exact = FALSE, correct = FALSE)
show("wx exact V p asym", c(e$statistic, e$p.value, s$p.value))

# Kruskal-Wallis with ties, Dunn by formula.
y <- c(1, 2, 2, 3, 4, 3, 4, 4, 5, 6, 6, 5, 6, 7, 7, 8); g <- rep(1:3, c(5, 6, 5))
k <- kruskal.test(y, g); show("kw H p", c(k$statistic, k$p.value))
N <- length(y); H <- unname(k$statistic); show("kw eps2", H / (N - 1))
r <- rank(y); mr <- tapply(r, g, mean); ni <- tapply(r, g, length); tt <- table(y)
V <- N * (N + 1) / 12 - sum(tt^3 - tt) / (12 * (N - 1))
for (p in list(c(1, 2), c(1, 3), c(2, 3))) {
  z <- (mr[p[1]] - mr[p[2]]) / sqrt(V * (1 / ni[p[1]] + 1 / ni[p[2]])); pr <- 2 * pnorm(-abs(z))
  show(paste("dunn", p[1], p[2], "z p padj"), c(z, pr, min(1, 3 * pr)))
}
show("kw mean ranks", mr)

# Friedman with ties; pairs by signed rank (exact without ties or zeros, else normal).
m <- cbind(t1 = c(5, 6, 4, 7, 5, 6, 8), t2 = c(6, 7, 6, 8, 7, 6, 9), t3 = c(8, 8, 7, 9, 9, 8, 9))
f <- friedman.test(m); show("fr chi2 p W", c(f$statistic, f$p.value, f$statistic / (7 * 2)))
show("fr mean ranks", colMeans(t(apply(m, 1, rank))))
for (p in list(c(1, 2), c(1, 3), c(2, 3))) {
  d <- m[, p[1]] - m[, p[2]]
  ex <- all(d != 0) && !any(duplicated(abs(d)))
  w <- wilcox.test(m[, p[1]], m[, p[2]], paired = TRUE, exact = ex, correct = FALSE)
  show(paste("fr pair", p[1], p[2], "padj"), min(1, 3 * w$p.value))
}

# Friedman over rows whose ties sit at the start, the middle, the end, in two runs and across
# the whole row.
m <- rbind(c(1, 1, 2, 3, 3), c(2, 2, 2, 2, 2), c(5, 4, 4, 4, 1), c(3, 1, 2, 1, 3), c(1, 2, 3, 4, 5),
           c(2, 1, 2, 1, 2), c(4, 3, 5, 3, 4))
f <- friedman.test(m); show("fr runs chi2 p", c(f$statistic, f$p.value))
show("fr runs mean ranks", colMeans(t(apply(m, 1, rank))))

# Two-sample K-S, no ties (exact).
a <- c(0.61, 0.29, 0.06, 0.59, -1.73, -0.74, 0.51, -0.56, 0.39, 1.64, 0.05, -0.06)
b <- c(2.20, 1.66, 1.38, 0.20, 0.36, 0.00, 0.96, 1.56, 0.44, 1.50, -0.30, 0.66, 2.31, 3.29)
k <- ks.test(a, b); show("ks2 D p", c(k$statistic, k$p.value))

# K-S normality: D with mean and sd estimated (the statistic Lilliefors tables are made for).
x <- c(2.1, 3.4, 1.9, 5.6, 4.4, 3.3, 2.8, 3.9, 4.1, 3.0, 2.2, 6.8, 3.5, 2.9, 3.7)
show("ks1 D mean sd", c(ks.test(x, "pnorm", mean(x), sd(x))$statistic, mean(x), sd(x)))

# Binomial test.
show("binom p", binom.test(7, 20, 0.5)$p.value)
show("binom p .3", binom.test(7, 20, 0.3)$p.value)

# Runs test by its formula, cut 3.0 on the K-S data: runs 10, n1 9, n2 6.
n1 <- 9; n2 <- 6; n <- 15; mu <- 2 * n1 * n2 / n + 1
sig <- sqrt(2 * n1 * n2 * (2 * n1 * n2 - n1 - n2) / (n^2 * (n - 1))); z <- (10 - mu - 0.5) / sig
show("runs mu z p", c(mu, z, 2 * pnorm(-abs(z))))
