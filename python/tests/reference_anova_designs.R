# Reference values for tests/test_anova_factorial.py, test_manova.py and test_anova_rm.py:
# Rscript tests/reference_anova_designs.R
options(digits = 15, contrasts = c("contr.sum", "contr.poly"))
show <- function(label, x) cat(label, format(x, digits = 15), "\n")

gender <- factor(c(2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 2, 1, 2, 1, 1, 2, 1, 1, 1, 2, 1, 2, 1, 1, 2))
grade <- factor(c(2, 2, 2, 3, 3, 3, 3, 2, 2, 3, 2, 1, 3, 1, 3, 2, 1, 1, 2, 1, 1, 2, 3, 2, 3, 3, 3, 2, 2, 2))
age <- c(16.9, 19.0, 18.0, 18.4, 22.1, 18.4, 19.9, 21.8, 18.8, 19.8, 20.2, 20.1, 17.5, 20.2, 22.7,
         16.9, 21.7, 20.2, 18.7, 24.0, 21.5, 17.6, 20.1, 21.2, 19.6, 21.4, 19.9, 21.3, 22.9, 18.6)
y <- c(25.9, 25.6, 26.3, 25.3, 28.4, 27.3, 30.2, 28.2, 21.8, 24.8, 26.4, 21.6, 26.3, 23.4, 30.4,
       26.8, 23.7, 24.9, 23.8, 28.5, 25.4, 23.2, 27.3, 25.4, 27.9, 25.0, 28.4, 24.8, 28.8, 27.6)

# Factorial ANCOVA, Type III: drop1 on the sum-coded fit (marginality ignored by scope).
fit <- lm(y ~ gender * grade + age)
d <- drop1(fit, scope = ~ gender + grade + gender:grade + age, test = "F")
show("fact SS", d[-1, "Sum of Sq"]); show("fact F", d[-1, "F value"]); show("fact p", d[-1, "Pr(>F)"])
show("fact RSS df", c(deviance(fit), df.residual(fit)))
show("fact age b se t p", summary(fit)$coefficients["age", ])
# Levene over the cells: the one-way F of |y - cell mean|.
cell <- interaction(gender, grade)
show("fact levene", unlist(anova(lm(abs(y - ave(y, cell)) ~ cell))[1, c("F value", "Pr(>F)")]))
# Bonferroni comparisons of raw grade means on the model MSE.
mse <- deviance(fit) / df.residual(fit); m <- tapply(y, grade, mean); k <- tapply(y, grade, length)
for (p in list(c(1, 2), c(1, 3), c(2, 3))) {
  se <- sqrt(mse * (1 / k[p[1]] + 1 / k[p[2]])); t <- (m[p[1]] - m[p[2]]) / se
  show(paste("fact posthoc", p[1], p[2], "diff se padj"),
       c(m[p[1]] - m[p[2]], se, min(1, 3 * 2 * pt(-abs(t), df.residual(fit)))))
}
# Simple effects: one-way ANOVA of grade within each gender.
for (g in 1:2) {
  a <- anova(lm(y ~ grade, subset = gender == g)); show(paste("simple grade at", g), c(a[1, 4], a[1, 5]))
}
# Two factors without covariate: Type III on unequal cells.
fit2 <- lm(y ~ gender * grade)
d2 <- drop1(fit2, scope = ~ gender + grade + gender:grade, test = "F")
show("fact2 SS", d2[-1, "Sum of Sq"]); show("fact2 F", d2[-1, "F value"])

# MANOVA with y and age as dependents, full factorial, each term tested in the full sum-coded
# model (hypothesis SSCP = residual SSCP without the term's columns minus the full one), with
# the F approximations summary.manova uses (stats:::Wilks, Pillai, HL, Roy).
Y <- cbind(y, age); X <- model.matrix(~ gender * grade); assign <- attr(X, "assign")
E <- crossprod(residuals(lm(Y ~ X - 1))); dfe <- nrow(X) - ncol(X)
for (term in 1:3) {
  H <- crossprod(residuals(lm(Y ~ X[, assign != term] - 1))) - E
  eig <- Re(eigen(solve(E) %*% H)$values); q <- sum(assign == term)
  show(paste("manova term", term, "Wilks"), stats:::Wilks(eig, q, dfe))
  show(paste("manova term", term, "Pillai"), stats:::Pillai(eig, q, dfe))
  show(paste("manova term", term, "HL"), stats:::HL(eig, q, dfe))
  show(paste("manova term", term, "Roy"), stats:::Roy(eig, q, dfe))
  # Hotelling-Lawley with McKeon's F approximation (the one the engine's library reports).
  p <- ncol(Y); n <- (dfe - p - 1) / 2; U <- sum(eig)
  b <- (p + 2 * n) * (q + 2 * n) / (2 * (2 * n + 1) * (n - 1)); df2 <- 4 + (p * q + 2) / (b - 1)
  F <- df2 / (p * q) * U / ((df2 - 2) / (2 * n))
  show(paste("manova term", term, "HL McKeon F df2 p"), c(F, df2, pf(F, p * q, df2, lower.tail = FALSE)))
}
d <- drop1(lm(age ~ gender * grade), scope = ~ gender + grade + gender:grade, test = "F")
show("manova age SS", d[-1, "Sum of Sq"]); show("manova age F", d[-1, "F value"])

# Repeated measures: 8 cases by 3 measurements, one case dropped for a missing value.
t1 <- c(5, 7, 6, 8, 4, 6, 7, 5); t2 <- c(6, 9, 7, 8, 6, 8, 9, 5); t3 <- c(9, 10, 8, 12, 7, 9, 12, 8)
grp <- factor(c(1, 1, 1, 1, 2, 2, 2, 2))
long <- data.frame(y = c(t1, t2, t3), lev = factor(rep(1:3, each = 8)), id = factor(rep(1:8, 3)),
                   grp = rep(grp, 3))
a <- summary(aov(y ~ lev + Error(id / lev), data = long))
show("rm oneway F p", unlist(a[["Error: id:lev"]][[1]][1, c("F value", "Pr(>F)")]))
show("rm oneway SS lev err", a[["Error: id:lev"]][[1]][, "Sum Sq"])
M <- cbind(t1, t2, t3); mauch <- mauchly.test(lm(M ~ 1), X = ~ 1)
show("rm oneway W", mauch$statistic)
sp <- anova(lm(M ~ 1), X = ~ 1, test = "Spherical"); show("rm oneway GG HF (unclamped)", c(sp[1, "G-G Pr"], sp[1, "H-F Pr"]))
nu <- 7; p <- 2; W <- unname(mauch$statistic); chi <- -(nu - (2 * p^2 + p + 2) / (6 * p)) * log(W)
show("rm oneway chi2 p (first order)", c(chi, pchisq(chi, 2, lower.tail = FALSE)))
S <- cov(M); C <- rbind(c(1, -1, 0) / sqrt(2), c(1, 1, -2) / sqrt(6)); Sc <- C %*% S %*% t(C)
gg <- sum(diag(Sc))^2 / (p * sum(diag(Sc %*% Sc))); hf <- ((nu + 1) * p * gg - 2) / (p * (nu - p * gg))
show("rm oneway eps gg hf", c(gg, hf))
show("rm oneway gg hf p", c(pf(a[["Error: id:lev"]][[1]][1, 4], 2 * gg, 14 * gg, lower.tail = FALSE),
                            pf(a[["Error: id:lev"]][[1]][1, 4], 2 * min(1, hf), 14 * min(1, hf), lower.tail = FALSE)))
tt <- t.test(t1, t3, paired = TRUE); show("rm pair 1 3 t padj", c(tt$statistic, min(1, 3 * tt$p.value)))
# Mixed design: between-subjects group.
b <- summary(aov(y ~ grp * lev + Error(id / lev), data = long))
show("rm mixed between SS F p", unlist(b[["Error: id"]][[1]][1, c("Sum Sq", "F value", "Pr(>F)")]))
show("rm mixed error between SS", b[["Error: id"]][[1]][2, "Sum Sq"])
show("rm mixed within F", b[["Error: id:lev"]][[1]][1:2, "F value"])
show("rm mixed within p", b[["Error: id:lev"]][[1]][1:2, "Pr(>F)"])
mm <- mauchly.test(lm(M ~ grp), X = ~ 1); show("rm mixed W", mm$statistic)
nu <- 6; Sg <- crossprod(residuals(lm(M ~ grp))) / nu; Sc <- C %*% Sg %*% t(C)
W <- det(Sc) / (sum(diag(Sc)) / p)^p; chi <- -(nu - (2 * p^2 + p + 2) / (6 * p)) * log(W)
gg <- sum(diag(Sc))^2 / (p * sum(diag(Sc %*% Sc))); hf <- ((nu + 1) * p * gg - 2) / (p * (nu - p * gg))
show("rm mixed W chi2 p gg hf", c(W, chi, pchisq(chi, 2, lower.tail = FALSE), gg, hf))

# Two measurements: the level F is the squared paired t.
tt <- t.test(t1, t2, paired = TRUE); show("rm k2 t p", c(tt$statistic, tt$p.value))
