# Reference values for test_power.py (run: Rscript reference_power.R). power.t.test with
# strict = TRUE counts both rejection tails; the F, chi-square and normal cases are the
# noncentral-distribution formulas solved with uniroot.
p <- function(x) cat(sprintf("%.8f", x), "\n")
p(power.t.test(delta = 0.5, sd = 1, power = 0.8, strict = TRUE, tol = 1e-12)$n)
p(power.t.test(delta = 0.5, sd = 1, power = 0.8, type = "one.sample", strict = TRUE, tol = 1e-12)$n)
p(power.t.test(n = 30, delta = 0.4, sd = 1, type = "paired", strict = TRUE)$power)
p(power.t.test(n = 50, power = 0.8, sd = 1, strict = TRUE, tol = 1e-12)$delta)
p(power.t.test(n = 50, delta = 0.5, sd = 1, strict = TRUE)$power)
anova_power <- function(N, f, k, a = 0.05) pf(qf(1 - a, k - 1, N - k), k - 1, N - k, ncp = f^2 * N, lower.tail = FALSE)
p(uniroot(function(N) anova_power(N, 0.25, 3) - 0.8, c(10, 1000), tol = 1e-12)$root)
p(anova_power(120, 0.25, 4))
chisq_power <- function(N, w, bins, a = 0.05) pchisq(qchisq(1 - a, bins - 1), bins - 1, ncp = w^2 * N, lower.tail = FALSE)
p(uniroot(function(N) chisq_power(N, 0.3, 4) - 0.8, c(10, 1000), tol = 1e-12)$root)
p(uniroot(function(w) chisq_power(100, w, 5) - 0.8, c(0.01, 2), tol = 1e-12)$root)
prop_power <- function(n, h, a = 0.05) { z <- h * sqrt(n / 2); za <- qnorm(1 - a / 2); pnorm(z - za) + pnorm(-z - za) }
p(uniroot(function(n) prop_power(n, 0.3) - 0.8, c(2, 10000), tol = 1e-12)$root)
za <- qnorm(0.975); zb <- qnorm(0.8)
p(((za + zb) / atanh(0.3))^2 + 3)
p(pnorm(abs(atanh(-0.3)) * sqrt(85 - 3) - za))
p(tanh((za + zb) / sqrt(85 - 3)))
