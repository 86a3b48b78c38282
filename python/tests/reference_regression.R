# Small data for the selection paths and diagnostics.
set.seed(7)
n <- 30
x1 <- round(rnorm(n, 50, 10), 1); x2 <- round(rnorm(n, 20, 5), 1); x3 <- round(rnorm(n, 0, 1), 2)
x4 <- round(x1 * 0.5 + rnorm(n, 0, 3), 1)
y <- round(3 + 0.4 * x1 + 0.9 * x2 + rnorm(n, 0, 4), 1)
dput(list(x1=x1, x2=x2, x3=x3, x4=x4, y=y))
m <- lm(y ~ x1 + x2 + x3 + x4); s <- summary(m)
cat(sprintf("%.15g ", coef(m)), "\n"); cat(sprintf("%.15g ", coef(s)[, 2]), "\n"); cat(sprintf("%.15g ", coef(s)[, 4]), "\n")
cat("r2", sprintf("%.15g %.15g %.15g %.15g\n", s$r.squared, s$adj.r.squared, s$fstatistic[1], s$sigma))
e <- resid(m); cat("dw", sprintf("%.15g\n", sum(diff(e)^2)/sum(e^2)))
sw <- shapiro.test(e); cat("sw", sprintf("%.15g %.15g\n", sw$statistic, sw$p.value))
# studentized Breusch-Pagan by hand: n R^2 of e^2 on the design
bp <- summary(lm(I(e^2) ~ x1 + x2 + x3 + x4))$r.squared * n; cat("bp", sprintf("%.15g %.15g\n", bp, pchisq(bp, 4, lower.tail=FALSE)))
cd <- cooks.distance(m); cat("cook", sprintf("%.15g %d\n", max(cd), sum(cd > 4/n)))
cat("vif", sprintf("%.15g ", 1/(1 - sapply(c("x1","x2","x3","x4"), function(v) summary(lm(as.formula(paste(v, "~ .")), data=data.frame(x1,x2,x3,x4)))$r.squared))), "\n")
# F-to-enter by hand: p of each candidate added to the current model
pin <- function(cur, cand) sapply(cand, function(v) { f <- lm(as.formula(paste("y ~", paste(c(cur, v), collapse="+")))); coef(summary(f))[v, 4] })
cat("pass1", sprintf("%.15g ", pin(c(), c("x1","x2","x3","x4"))), "\n")
cat("pass2", sprintf("%.15g ", pin(c("x1"), c("x2","x3","x4"))), "\n")
cat("pass2b", sprintf("%.15g ", pin(c("x2"), c("x1","x3","x4"))), "\n")
f <- lm(y ~ x1 + x2); cat("x1x2", sprintf("%.15g ", coef(summary(f))[, 4]), "\n")
cat("pass3", sprintf("%.15g ", pin(c("x1","x2"), c("x3","x4"))), "\n")
b <- lm(y ~ x1 + x2 + x3 + x4); cat("back1", sprintf("%.15g ", coef(summary(b))[-1, 4]), "\n")
# Stepwise path by hand (F-to-enter p of each candidate given the current model):
cat("a", sprintf("%.15g ", pin(c("x4"), c("x1","x2","x3"))), "\n")
cat("b", sprintf("%.15g ", pin(c("x4","x2"), c("x1","x3"))), "\n")
f <- lm(y ~ x4 + x2 + x1); cat("x4x2x1", sprintf("%.15g ", coef(summary(f))[-1, 4]), "\n")
f <- lm(y ~ x2 + x1); cat("final", sprintf("%.15g", coef(summary(f))[, 1:2]), "\n")
