"""Engine time against R's on the same data, per procedure and size.

For each chosen size one data set is generated (every procedure's columns side by side, no
missing cells), loaded into the engine in-process through its binary data frame and written
to a temporary file that one long-running Rscript process reads. Then, in each of three
interleaved rounds, every chosen procedure runs once in the engine (engine.run, parameters
as the dialogs send them) and once in R (the equivalent analysis, timed inside R on its own
clock, so neither side counts start-up or data reading; a run shorter than 0.2 s is repeated
and averaged, on both sides). The table prints the median engine time, the median R time and
their ratio, with each row's goal: within 1.5 x R, or for Friedman and the ordinal fit under
5 s at 1,000,000 cases.

R 4.2 from Debian (r-base-core, with MASS, nlme and survival) is the anchor; where Rscript is
absent the benchmark says so and prints the engine alone.

    /usr/bin/python3 bench/versus_r.py                              # every row, every size
    /usr/bin/python3 bench/versus_r.py --rows manova,anova --sizes 1e4,1e5
    /usr/bin/python3 bench/versus_r.py --rounds 5 --engine-only
    /usr/bin/python3 bench/versus_r.py --list                       # the row keys
"""

import argparse
import gc
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import engine  # noqa: E402
from frame import FRAME_MAGIC, FRAME_VERSION  # noqa: E402

ITEMS = ["q%d" % i for i in range(1, 21)]
PREDICTORS = ["r%d" % i for i in range(1, 9)]
MEASURES = ["m1", "m2", "m3", "m4"]
SIZES = (10_000, 100_000, 1_000_000)
RATIO_GOAL = 1.5
# A measurement repeats its run until this much time has passed and takes the mean, so that
# runs of a few milliseconds are resolved on both sides.
MIN_SECONDS = 0.2
SECONDS_GOAL = 5.0


class Row:
    """One line of the table: engine runs (method, parameters) timed together, the R
    function (its body, over the data frame ``d``) timed as one, the sizes it runs at and
    its goal (a ratio to R, or seconds at the largest size)."""

    def __init__(self, key, label, runs, r_body, sizes=SIZES, seconds_goal=False):
        self.key, self.label, self.runs, self.r_body = key, label, runs, r_body
        self.sizes, self.seconds_goal = sizes, seconds_goal


ROWS = [
    Row("manova", "MANOVA, 3 dependents, 2 × 3 factors",
        [("manova", {"dependents": ["y1", "y2", "y3"], "factors": ["a", "b"]})],
        """
  a <- factor(d$a); b <- factor(d$b); Y <- cbind(d$y1, d$y2, d$y3)
  X <- model.matrix(~ a * b); asg <- attr(X, "assign")
  E <- crossprod(lm.fit(X, Y)$residuals); dfe <- nrow(X) - ncol(X)
  # Each term tested in the full sum-coded model: its hypothesis SSCP is the residual SSCP
  # without the term's columns minus the full one.
  multi <- lapply(1:3, function(term) {
    H <- crossprod(lm.fit(X[, asg != term, drop = FALSE], Y)$residuals) - E
    eig <- Re(eigen(solve(E) %*% H)$values); q <- sum(asg == term)
    s <- rbind(stats:::Wilks(eig, q, dfe), stats:::Pillai(eig, q, dfe),
               stats:::HL(eig, q, dfe), stats:::Roy(eig, q, dfe))
    cbind(s, pf(s[, 2], s[, 3], s[, 4], lower.tail = FALSE))
  })
  uni <- lapply(1:3, function(j) drop1(lm(Y[, j] ~ a * b), scope = ~ a + b + a:b, test = "F"))
  list(multi, uni)"""),
    Row("anova", "factorial ANOVA 2 × 3",
        [("anova_factorial", {"dependent": "y1", "factors": ["a", "b"], "postHoc": False,
                              "simpleEffects": False})],
        """
  a <- factor(d$a); b <- factor(d$b); y <- d$y1
  fit <- lm(y ~ a * b)
  t3 <- drop1(fit, scope = ~ a + b + a:b, test = "F")
  cell <- interaction(a, b)
  levene <- anova(lm(abs(y - ave(y, cell)) ~ cell))
  cells <- cbind(tapply(y, cell, length), tapply(y, cell, mean), tapply(y, cell, sd))
  list(t3, levene, cells)"""),
    Row("ancova", "ANCOVA 2 × 3 + covariate",
        [("anova_factorial", {"dependent": "y1", "factors": ["a", "b"], "covariates": ["x1"],
                              "postHoc": False, "simpleEffects": False})],
        """
  a <- factor(d$a); b <- factor(d$b); y <- d$y1; x <- d$x1
  fit <- lm(y ~ a * b + x)
  t3 <- drop1(fit, scope = ~ a + b + a:b + x, test = "F")
  covariate <- summary(fit)$coefficients["x", ]
  cell <- interaction(a, b)
  levene <- anova(lm(abs(y - ave(y, cell)) ~ cell))
  cells <- cbind(tapply(y, cell, length), tapply(y, cell, mean), tapply(y, cell, sd))
  list(t3, covariate, levene, cells)"""),
    Row("survival", "Kaplan–Meier + log-rank + Cox",
        [("survival", {"time": "time", "event": "event", "group": "grp",
                       "covariates": ["c1", "c2", "c3"]})],
        """
  s <- Surv(d$time, d$event); grp <- factor(d$grp)
  overall <- survfit(s ~ 1); groups <- survfit(s ~ grp)
  medians <- list(summary(overall)$table, summary(groups)$table)
  logrank <- survdiff(s ~ grp)
  cox <- summary(coxph(s ~ d$c1 + d$c2 + d$c3, ties = "breslow"))
  list(medians, logrank, cox)"""),
    Row("regression", "linear regression, enter, 8 predictors",
        [("regression_linear", {"dependent": "ry", "predictors": PREDICTORS,
                                "selection": "enter", "savePred": False, "saveResid": False})],
        """
  X <- as.matrix(d[, paste0("r", 1:8)]); y <- d$ry
  fit <- lm(y ~ X); s <- summary(fit); e <- residuals(fit)
  beta <- coef(fit)[-1] * apply(X, 2, sd) / sd(y)
  vif <- diag(solve(cor(X)))
  dw <- sum(diff(e)^2) / sum(e^2)
  bp <- length(e) * summary(lm(e^2 ~ X))$r.squared
  # R's Shapiro-Wilk stops at 5,000 cases.
  sw <- shapiro.test(e[seq_len(min(5000, length(e)))])
  cook <- cooks.distance(fit)
  list(s, beta, vif, dw, bp, sw, max(cook), sum(cook > 4 / length(e)))"""),
    Row("factor", "KMO + factor analysis, 20 items",
        [("kmo", {"variables": ITEMS}),
         ("factor_efa", {"variables": ITEMS, "extraction": "pca", "rotation": "varimax",
                         "nFactors": 0, "saveScores": False})],
        """
  X <- as.matrix(d[, paste0("q", 1:20)])
  tests <- function(X) {
    R <- cor(X); Ri <- solve(R); P <- -Ri / sqrt(outer(diag(Ri), diag(Ri)))
    diag(P) <- 0; R0 <- R; diag(R0) <- 0
    kmo <- sum(R0^2) / (sum(R0^2) + sum(P^2))
    items <- colSums(R0^2) / (colSums(R0^2) + colSums(P^2))
    n <- nrow(X); p <- ncol(X); chi <- -(n - 1 - (2 * p + 5) / 6) * log(det(R))
    list(R = R, kmo = kmo, items = items, chi = chi,
         p = pchisq(chi, p * (p - 1) / 2, lower.tail = FALSE))
  }
  first <- tests(X)
  # The factor analysis is a run of its own and reports the same tests first.
  second <- tests(X)
  e <- eigen(second$R, symmetric = TRUE); m <- max(1, sum(e$values > 1))
  L <- e$vectors[, 1:m, drop = FALSE] %*% diag(sqrt(e$values[1:m]), m)
  rotated <- varimax(L)
  list(first, second, rotated, rowSums(unclass(rotated$loadings)^2))"""),
    Row("pearson", "Pearson matrix, 8 variables",
        [("correlation", {"variables": PREDICTORS, "method": "pearson"})],
        """
  X <- as.matrix(d[, paste0("r", 1:8)])
  r <- cor(X, use = "pairwise.complete.obs"); n <- crossprod(!is.na(X))
  t <- r * sqrt((n - 2) / (1 - r^2)); p <- 2 * pt(-abs(t), n - 2)
  list(r, p, n)"""),
    Row("poisson", "Poisson GLM, 3 predictors",
        [("glm", {"dependent": "count", "predictors": ["r1", "r2", "r3"], "family": "poisson"})],
        """
  fit <- glm(count ~ r1 + r2 + r3, family = poisson, data = d)
  null <- glm(count ~ 1, family = poisson, data = d)
  lr <- null$deviance - fit$deviance
  list(summary(fit), confint.default(fit), lr, pchisq(lr, 3, lower.tail = FALSE),
       AIC(fit), BIC(fit), 1 - as.numeric(logLik(fit)) / as.numeric(logLik(null)))"""),
    Row("rm", "repeated measures, 4 levels",
        [("anova_rm", {"variables": MEASURES, "postHoc": True})],
        """
  M <- as.matrix(d[, c("m1", "m2", "m3", "m4")])
  fit <- lm(M ~ 1)
  spherical <- anova(fit, X = ~ 1, test = "Spherical"); mauchly <- mauchly.test(fit, X = ~ 1)
  levels <- cbind(colMeans(M), apply(M, 2, sd))
  pairs <- combn(4, 2, function(ij) t.test(M[, ij[1]], M[, ij[2]], paired = TRUE)$p.value)
  list(spherical, mauchly, levels, pmin(1, 6 * pairs))"""),
    Row("alpha", "Cronbach's α, 20 items",
        [("reliability", {"variables": ITEMS, "splitHalf": True})],
        """
  X <- as.matrix(d[, paste0("q", 1:20)]); S <- cov(X); k <- ncol(X)
  alpha <- function(S) { j <- ncol(S); j / (j - 1) * (1 - sum(diag(S)) / sum(S)) }
  dropped <- sapply(1:k, function(i) alpha(S[-i, -i]))
  rest <- sapply(1:k, function(i) (sum(S[i, ]) - S[i, i]) / sqrt(S[i, i] * sum(S[-i, -i])))
  odd <- seq(1, k, 2); even <- seq(2, k, 2)
  half <- sum(S[odd, even]) / sqrt(sum(S[odd, odd]) * sum(S[even, even]))
  # Omega from a one-factor principal-axis solution.
  R <- cov2cor(S); h <- 1 - 1 / diag(solve(R))
  for (it in 1:200) {
    Rr <- R; diag(Rr) <- h; e <- eigen(Rr, symmetric = TRUE)
    l <- sqrt(max(e$values[1], 0)) * e$vectors[, 1]
    if (max(abs(l^2 - h)) < 1e-8) break
    h <- l^2
  }
  omega <- sum(l)^2 / (sum(l)^2 + sum(1 - l^2))
  list(alpha(S), dropped, rest, 2 * half / (1 + half), omega, colMeans(X), apply(X, 2, sd))"""),
    Row("mixed", "linear mixed model, 100 groups",
        [("mixed_lm", {"dependent": "my", "predictors": ["r1", "r2"], "group": "g"})],
        """
  fit <- lme(my ~ r1 + r2, random = ~ 1 | g, data = d, method = "REML")
  list(summary(fit)$tTable, VarCorr(fit), -2 * as.numeric(logLik(fit)))""",
        sizes=(10_000, 100_000)),
    Row("friedman", "Friedman, 4 measurements",
        [("npar_friedman", {"variables": MEASURES})],
        """
  M <- as.matrix(d[, c("m1", "m2", "m3", "m4")])
  test <- friedman.test(M)
  ranks <- colMeans(t(apply(M, 1, rank)))
  pairs <- combn(4, 2, function(ij)
    wilcox.test(M[, ij[1]], M[, ij[2]], paired = TRUE, exact = FALSE, correct = FALSE)$p.value)
  list(test, ranks, apply(M, 2, median), pmin(1, 6 * pairs))""",
        seconds_goal=True),
    Row("ordinal", "ordinal logistic, 5 grades, 5 predictors",
        [("logistic_regression", {"dependent": "grade", "predictors": PREDICTORS[:5],
                                  "type": "ordinal"})],
        """
  grades <- factor(d$grade, ordered = TRUE)
  fit <- polr(grades ~ d$r1 + d$r2 + d$r3 + d$r4 + d$r5, Hess = TRUE)
  null <- polr(grades ~ 1, Hess = TRUE)
  lr <- deviance(null) - deviance(fit)
  hits <- mean(as.integer(predict(fit)) == as.integer(grades))
  list(summary(fit), lr, pchisq(lr, 5, lower.tail = FALSE), hits)""",
        seconds_goal=True),
]


def generate(n, seed=20270128):
    """Every row's columns for ``n`` cases, as name -> float64 array (no missing cells)."""
    rng = np.random.default_rng(seed)
    data = {}
    a = rng.integers(1, 3, n)
    b = rng.integers(1, 4, n)
    x1 = rng.normal(20, 2, n)
    common = rng.standard_normal(n)
    data["a"], data["b"], data["x1"] = a, b, np.round(x1, 1)
    for j in range(3):
        shift = 1.5 * (a - 1.5) + 0.8 * (b - 2) * (j + 1) + 0.3 * (a - 1.5) * (b - 2)
        noise = 0.6 * common + rng.standard_normal(n)
        data["y%d" % (j + 1)] = np.round(50 + shift + 0.5 * (x1 - 20) + 8 * noise, 2)

    # Survival: proportional hazards in three covariates and a three-level group, with
    # censoring and ties from times recorded to two decimals.
    grp = rng.integers(1, 4, n)
    c = rng.standard_normal((n, 3))
    hazard = 0.1 * np.exp(0.4 * c[:, 0] - 0.3 * c[:, 1] + 0.1 * c[:, 2] + 0.2 * (grp - 2))
    event_time = rng.exponential(1.0 / hazard)
    censor_time = rng.exponential(15.0, n)
    data["time"] = np.maximum(np.round(np.minimum(event_time, censor_time), 2), 0.01)
    data["event"] = (event_time <= censor_time).astype(np.float64)
    data["grp"] = grp
    for j in range(3):
        data["c%d" % (j + 1)] = np.round(c[:, j], 3)

    z = 0.4 * rng.standard_normal((n, 1)) + rng.standard_normal((n, 8))
    for j, name in enumerate(PREDICTORS):
        data[name] = np.round(50 + 10 * z[:, j], 3)
    weights = np.array([0.8, -0.5, 0.3, 0.2, 0.0, 0.1, -0.2, 0.0])
    data["ry"] = np.round(10 + z @ weights + 2 * rng.standard_normal(n), 3)
    data["count"] = rng.poisson(np.exp(0.3 + 0.3 * z[:, 0] - 0.2 * z[:, 1] + 0.1 * z[:, 2]))
    logit = 0.6 * z[:, 0] - 0.4 * z[:, 1] + 0.2 * z[:, 2] + 0.1 * z[:, 3] - 0.1 * z[:, 4]
    data["grade"] = np.digitize(logit + rng.logistic(size=n), [-2.0, -0.5, 0.5, 2.0]) + 1

    blocks = rng.standard_normal((n, 4))
    for i, name in enumerate(ITEMS):
        raw = 0.7 * blocks[:, i % 4] + rng.normal(0, 0.7, n)
        data[name] = np.clip(np.round(raw + 4), 1, 7)

    person = rng.normal(0, 5, n)
    for t, name in enumerate(MEASURES):
        data[name] = np.round(60 + 1.5 * t + person + rng.normal(0, 4 + t, n), 2)

    g = rng.integers(1, 101, n)
    u = rng.normal(0, 2, 100)
    data["g"] = g
    data["my"] = np.round(5 + 0.3 * z[:, 0] - 0.2 * z[:, 1] + u[g - 1] + rng.standard_normal(n), 3)
    return {name: np.ascontiguousarray(values, dtype=np.float64) for name, values in data.items()}


def data_frame(data):
    """The binary data frame of all-numeric columns, as the interface writes it."""
    names = list(data)
    rows = len(data[names[0]])
    variables = [{"name": name, "type": "numeric", "label": "", "valueLabels": {},
                  "missingValues": []} for name in names]
    header = json.dumps({"kind": "loadData", "version": FRAME_VERSION, "rows": rows,
                         "variables": variables,
                         "columns": [{"encoding": "float64"} for _ in names]},
                        separators=(",", ":")).encode("utf-8")
    prefix = FRAME_MAGIC + (0xFFFFFFFF).to_bytes(4, "little") \
        + len(header).to_bytes(4, "little") + bytes(4) + header
    prefix += b"\0" * (-len(prefix) % 8)
    frame = bytearray(prefix)
    for name in names:
        frame += data[name].astype("<f8").tobytes()
    return frame


R_SERVER = r"""
options(contrasts = c("contr.sum", "contr.poly"), warn = -1)
suppressMessages({ library(MASS); library(nlme); library(survival) })
PROCS <- list(@PROCS@)
con <- file("stdin"); open(con)
d <- NULL
cat("READY", R.version.string, "\n"); flush(stdout())
repeat {
  line <- readLines(con, n = 1)
  if (length(line) == 0 || line == "quit") break
  words <- strsplit(line, " ", fixed = TRUE)[[1]]
  if (words[1] == "load") {
    names <- readLines(words[2]); n <- as.integer(words[4])
    values <- readBin(words[3], "double", n * length(names))
    d <- as.data.frame(matrix(values, nrow = n, dimnames = list(NULL, names)))
    rm(values); invisible(gc())
    cat("LOADED\n")
  } else {
    seconds <- tryCatch({
      # Repeated until the clock has run long enough to resolve it, as on the engine's side.
      invisible(gc()); runs <- 0; started <- proc.time()[["elapsed"]]
      repeat {
        PROCS[[words[2]]](d); runs <- runs + 1
        spent <- proc.time()[["elapsed"]] - started
        if (spent >= @MIN_SECONDS@) break
      }
      spent / runs
    }, error = function(e) { cat("ERROR", conditionMessage(e), "\n"); NA })
    cat("TIME", seconds, "\n")
  }
  flush(stdout())
}
"""


class RSession:
    """One Rscript process that holds the current data set and times the row functions."""

    def __init__(self, rows, directory):
        bodies = ",\n".join("`%s` = function(d) {%s\n}" % (row.key, row.r_body) for row in rows)
        script = os.path.join(directory, "server.R")
        with open(script, "w", encoding="utf-8") as file:
            file.write(R_SERVER.replace("@PROCS@", bodies)
                       .replace("@MIN_SECONDS@", repr(MIN_SECONDS)))
        self.directory = directory
        self.process = subprocess.Popen(["Rscript", "--vanilla", script], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.version = self._expect("READY")

    def _expect(self, word):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("Rscript ended early")
            if line.startswith(word):
                return line[len(word):].strip()
            if line.startswith("ERROR"):
                print("  R: " + line.strip(), file=sys.stderr)

    def load(self, data):
        names_path = os.path.join(self.directory, "names.txt")
        values_path = os.path.join(self.directory, "values.bin")
        with open(names_path, "w", encoding="utf-8") as file:
            file.write("\n".join(data) + "\n")
        with open(values_path, "wb") as file:
            for values in data.values():
                file.write(values.astype("<f8").tobytes())
        rows = len(next(iter(data.values())))
        self.process.stdin.write("load %s %s %d\n" % (names_path, values_path, rows))
        self._expect("LOADED")
        os.remove(values_path)

    def time(self, row):
        self.process.stdin.write("run %s\n" % row.key)
        text = self._expect("TIME")
        return float(text) if text not in ("", "NA") else None

    def close(self):
        try:
            self.process.stdin.write("quit\n")
            self.process.stdin.close()
        except OSError:
            pass
        self.process.wait(timeout=60)


def engine_time(row):
    """Seconds of the row's engine runs together; None (with the sentence) when one fails."""
    bodies = [(method, json.dumps(dict(params, _locale="en-US"))) for method, params in row.runs]
    gc.collect()
    runs, started = 0, time.perf_counter()
    while True:
        for method, body in bodies:
            try:
                engine.run(method, body)
            except ValueError as failure:
                print("  engine %s: %s" % (method, failure), file=sys.stderr)
                return None
        runs += 1
        spent = time.perf_counter() - started
        if spent >= MIN_SECONDS:
            return spent / runs


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def goal_text(row, n, engine_s, r_s):
    if row.seconds_goal:
        if n != max(SIZES):
            return ""
        met = engine_s is not None and engine_s < SECONDS_GOAL
        return ("met" if met else "NOT met") + " (< %g s)" % SECONDS_GOAL
    if engine_s is None or r_s is None:
        return ""
    met = engine_s <= RATIO_GOAL * r_s
    return ("met" if met else "NOT met") + " (≤ %g× R)" % RATIO_GOAL


def seconds_text(value):
    return "%9.3f" % value if value is not None else "%9s" % "–"


def parse_sizes(text):
    return [int(float(part)) for part in text.split(",") if part.strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", help="comma-separated row keys (default: all; see --list)")
    parser.add_argument("--sizes", type=parse_sizes, default=list(SIZES),
                        help="comma-separated case counts, e.g. 1e4,1e5 (default: 1e4,1e5,1e6)")
    parser.add_argument("--rounds", type=int, default=3, help="interleaved rounds (default 3)")
    parser.add_argument("--engine-only", action="store_true", help="do not run R")
    parser.add_argument("--list", action="store_true", help="print the row keys and stop")
    args = parser.parse_args()
    if args.list:
        for row in ROWS:
            print("%-11s %s (sizes %s)" % (row.key, row.label,
                                           ", ".join("%g" % s for s in row.sizes)))
        return
    rows = ROWS
    if args.rows:
        wanted = [key.strip() for key in args.rows.split(",") if key.strip()]
        unknown = [key for key in wanted if key not in {row.key for row in ROWS}]
        if unknown:
            parser.error("unknown row key(s): %s (see --list)" % ", ".join(unknown))
        rows = [row for row in ROWS if row.key in wanted]

    use_r = not args.engine_only and shutil.which("Rscript") is not None
    with tempfile.TemporaryDirectory(prefix="versus_r_") as directory:
        session = RSession(rows, directory) if use_r else None
        if session is not None:
            print("Anchor: %s (Rscript), timed inside R." % session.version)
        elif args.engine_only:
            print("Anchor: none (--engine-only); the engine alone.")
        else:
            print("Anchor: Rscript is not installed (Debian's r-base-core with r-cran-mass, "
                  "r-cran-nlme, r-cran-survival); the engine alone.")
        print("Engine: in-process engine.run; medians of %d interleaved rounds; seconds.\n"
              % args.rounds)
        try:
            # A small warm-up, so that neither side's first call pays for its imports.
            warm = generate(2_000)
            engine.load_frame(data_frame(warm))
            if session is not None:
                session.load(warm)
            for row in rows:
                engine_time(row)
                if session is not None:
                    session.time(row)
            del warm

            print("%-42s %10s %9s %9s %8s  %s" % ("procedure", "cases", "engine", "R", "ratio",
                                                "goal"))
            for n in args.sizes:
                chosen = [row for row in rows if n in row.sizes]
                if not chosen:
                    continue
                data = generate(n)
                engine.load_frame(data_frame(data))
                if session is not None:
                    session.load(data)
                del data
                times = {row.key: ([], []) for row in chosen}
                for round_number in range(args.rounds):
                    for row in chosen:
                        print("  [%s cases, round %d/%d] %s" % (
                            "{:,}".format(n), round_number + 1, args.rounds, row.key),
                            file=sys.stderr, flush=True)
                        times[row.key][0].append(engine_time(row))
                        if session is not None:
                            times[row.key][1].append(session.time(row))
                for row in chosen:
                    engine_s, r_s = median(times[row.key][0]), median(times[row.key][1])
                    ratio = "%7.2f×" % (engine_s / r_s) if engine_s and r_s else "%8s" % "–"
                    print("%-42s %10s %s %s %s  %s" % (
                        row.label, "{:,}".format(n), seconds_text(engine_s), seconds_text(r_s),
                        ratio, goal_text(row, n, engine_s, r_s)), flush=True)
        finally:
            if session is not None:
                session.close()


if __name__ == "__main__":
    main()
