# Regenerates the reference values of test_ttest.py and test_anova.py:
#   Rscript python/tests/reference_means.R
# Base R only. Levene's test is the mean-centred one (ANOVA of absolute deviations),
# LSD and Games-Howell are the textbook formulas with pt/qt and ptukey/qtukey.

g17 <- function(label, x) cat(label, paste(sprintf("%.17g", x), collapse = ", "), "\n")
levene <- function(y, g) anova(lm(abs(y - ave(y, g, FUN = mean)) ~ g))

ind <- function(label, y, g) {
  cat("==", label, "\n")
  g <- factor(g)
  a <- y[g == levels(g)[1]]; b <- y[g == levels(g)[2]]
  lv <- levene(y, g)
  g17("levene F p", c(lv[1, "F value"], lv[1, "Pr(>F)"]))
  for (eq in c(TRUE, FALSE)) {
    r <- t.test(a, b, var.equal = eq)
    g17(paste("var.equal", eq, "t df p se ci"), c(r$statistic, r$parameter, r$p.value,
        r$stderr, r$conf.int))
  }
  n1 <- length(a); n2 <- length(b)
  sp <- sqrt(((n1 - 1) * var(a) + (n2 - 1) * var(b)) / (n1 + n2 - 2))
  g17("n1 n2 m1 m2 sd1 sd2 d", c(n1, n2, mean(a), mean(b), sd(a), sd(b), (mean(a) - mean(b)) / sp))
}

# Two groups coded 2 and 1 (labels 实验组 / 对照组); cases with a missing cell dropped.
ind("labelled codes", c(19.4, 23.1, 18.2, 25.6, 20.9, 22.8, 17.5, 27.3, 21.1, 24.4, 19.9, 26.0),
    c(1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2))
# Text groups 女 / 男 with very different spreads.
ind("text groups", c(5.1, 3.0, 5.3, 8.5, 4.9, 1.2, 5.2, 9.9, 5.0, 6.0, 5.1, 2.2, 10.4),
    c("女", "男", "女", "男", "女", "男", "女", "男", "女", "男", "女", "男", "男"))
r <- t.test(c(3, 5, 4, 6), c(10), var.equal = TRUE)
lv <- levene(c(3, 5, 4, 6, 10), factor(c(1, 1, 1, 1, 2)))
g17("one-case group levene F p", c(lv[1, "F value"], lv[1, "Pr(>F)"]))
g17("one-case group pooled t df p se ci", c(r$statistic, r$parameter, r$p.value, r$stderr, r$conf.int))

cat("== paired\n")
x1 <- c(12, 15, 11, 18, 14, 16, 13, 17); x2 <- c(10, 14, 12, 15, 11, 15, 13, 14)
r <- t.test(x1, x2, paired = TRUE); d <- x1 - x2
g17("t df p meandiff ci", c(r$statistic, r$parameter, r$p.value, r$estimate, r$conf.int))
g17("sd_d se dz", c(sd(d), sd(d) / sqrt(length(d)), mean(d) / sd(d)))
g17("means sds", c(mean(x1), mean(x2), sd(x1), sd(x2)))

cat("== one sample\n")
v <- c(3, 4, 3.5, 2.5, 4.5, 3.8, 2.9)
r <- t.test(v, mu = 3)
g17("t df p ci", c(r$statistic, r$parameter, r$p.value, r$conf.int))
g17("mean sd se d", c(mean(v), sd(v), sd(v) / sqrt(length(v)), (mean(v) - 3) / sd(v)))

oneway <- function(label, y, g) {
  cat("==", label, "\n")
  g <- factor(g)
  k <- nlevels(g); n <- length(y)
  a <- summary(aov(y ~ g))[[1]]
  g17("ss_b ss_w df1 df2 ms_b ms_w F p", c(a[1, 2], a[2, 2], a[1, 1], a[2, 1], a[1, 3], a[2, 3],
      a[1, 4], a[1, 5]))
  g17("eta2", a[1, 2] / (a[1, 2] + a[2, 2]))
  lv <- levene(y, g)
  g17("levene F p", c(lv[1, "F value"], lv[1, "Pr(>F)"]))
  w <- tryCatch(oneway.test(y ~ g, var.equal = FALSE), error = function(e) NULL)
  if (!is.null(w)) g17("welch F df1 df2 p", c(w$statistic, w$parameter, w$p.value))
  ni <- tapply(y, g, length); mi <- tapply(y, g, mean); vi <- tapply(y, g, var)
  g17("means", mi); g17("sds", sqrt(vi))
  g17("ci lower", mi - qt(0.975, ni - 1) * sqrt(vi / ni))
  g17("ci upper", mi + qt(0.975, ni - 1) * sqrt(vi / ni))
  msw <- a[2, 3]; df2 <- a[2, 1]
  for (i in 1:(k - 1)) for (j in (i + 1):k) {
    d <- mi[i] - mi[j]
    se <- sqrt(msw * (1 / ni[i] + 1 / ni[j]))
    g17(paste("LSD", i, j, "diff se p lo hi"), c(d, se, 2 * pt(-abs(d / se), df2),
        d - qt(0.975, df2) * se, d + qt(0.975, df2) * se))
    se <- sqrt(vi[i] / ni[i] + vi[j] / ni[j])
    df <- se^4 / ((vi[i] / ni[i])^2 / (ni[i] - 1) + (vi[j] / ni[j])^2 / (ni[j] - 1))
    if (is.na(df)) next
    cr <- qtukey(0.95, k, df) / sqrt(2)
    g17(paste("GH", i, j, "diff se p lo hi"), c(d, se,
        ptukey(abs(d / se) * sqrt(2), k, df, lower.tail = FALSE), d - cr * se, d + cr * se))
  }
  print(TukeyHSD(aov(y ~ g)), digits = 17)
}

# Codes 1, 2, 3 (labels 低 / 中 / 高).
oneway("three groups", c(4.2, 5.1, 3.8, 4.9, 5.5, 6.3, 5.9, 7.1, 6.6, 7.9, 8.4, 6.8, 9.0, 7.5, 8.8),
       c(1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3))
# A one-case group: the classic table still stands.
oneway("one-case group", c(2.1, 3.4, 2.8, 3.9, 5.2, 4.8, 6.1, 5.5, 9.0), c(1, 1, 1, 1, 2, 2, 2, 2, 3))
