library(survival)
set.seed(3)
n <- 40
g <- rep(c(1, 2, 3), length.out = n); age <- round(rnorm(n, 60, 8)); x <- round(runif(n), 2)
t <- round(rexp(n, 0.05 * exp(0.03 * (age - 60) + 0.5 * (g == 2))), 0) + 1
cens <- round(runif(n, 5, 60)); time <- pmin(t, cens); status <- as.integer(t <= cens)
dput(list(time = time, status = status, g = g, age = age, x = x))
f <- survfit(Surv(time, status) ~ 1); print(summary(f)$table["median"])
cat("km", sprintf("%.15g", summary(f)$time), "\n"); cat("surv", sprintf("%.15g", summary(f)$surv), "\n")
fg <- survfit(Surv(time, status) ~ g); print(summary(fg)$table[, c("records", "events", "median")])
d <- survdiff(Surv(time, status) ~ g); cat("logrank", sprintf("%.15g %.15g", d$chisq, pchisq(d$chisq, 2, lower.tail = FALSE)), "\n")
m <- coxph(Surv(time, status) ~ age + x, ties = "breslow", control = coxph.control(eps = 1e-14, iter.max = 100)); s <- summary(m)$coefficients
cat("cox b", sprintf("%.15g", s[, 1]), "\n"); cat("cox se", sprintf("%.15g", s[, 3]), "\n"); cat("cox p", sprintf("%.15g", s[, 5]), "\n")
sg <- summary(fg); for (k in 1:3) { i <- sg$strata == paste0("g=", k); cat("g", k, "t", sg$time[i], "\n"); cat("g", k, "s", sprintf("%.15g", sg$surv[i]), "\n") }
# Derived cells of the Cox table (test_derived_cells.py): exp(b) and the Wald bounds with
# 1.96, as the table forms them, beside R's own qnorm(0.975) bounds (the same 3-decimal cells).
m <- coxph(Surv(time, status) ~ age + x, ties = "breslow", control = coxph.control(eps = 1e-14, iter.max = 100))
b <- coef(m); se <- sqrt(diag(vcov(m)))
cat("cox hr", sprintf("%.3f", exp(b)), "bounds", sprintf("%.3f", c(exp(b - 1.96 * se), exp(b + 1.96 * se))), "\n")
cat("cox conf.int", sprintf("%.3f", t(summary(m)$conf.int[, c(1, 3, 4)])), "\n")
cat("cox values", sprintf("%.10g", c(exp(b), exp(b - 1.96 * se), exp(b + 1.96 * se))), "\n")
# Monotone likelihood (test_cox_fit_that_does_not_converge_says_so): x orders the event times.
t <- 1:8; e <- c(1, 1, 1, 1, 1, 1, 0, 1); x <- 8:1
m <- coxph(Surv(t, e) ~ x, ties = "breslow"); cat("monotone b", sprintf("%.6g", coef(m)), "\n")
