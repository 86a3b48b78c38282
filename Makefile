# One-command set-up, build, run and test on Debian 12.
SHELL := /bin/bash
PYTHON := /usr/bin/python3
DEB_PACKAGES := build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev \
  nlohmann-json3-dev libgtest-dev googletest nodejs python3-numpy python3-scipy python3-pandas \
  python3-statsmodels python3-pytest webkit2gtk-driver xvfb xauth fonts-noto-cjk \
  pspp python3-openpyxl python3-docx pyflakes3
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS := $(shell nproc)
# `make NIMBRA_FEEDBACK_ORIGIN=https://… NIMBRA_FEEDBACK_SITE=…` builds with a feedback service
# and a project web site; without them the program has neither. The host's build is told the
# origin every time, so a value left in its cache never outlives the command that set it.
FEEDBACK_FLAG := -DNIMBRA_FEEDBACK_ORIGIN=$(NIMBRA_FEEDBACK_ORIGIN)

.PHONY: all setup deps npm-deps ui build build-test run test test-host test-python test-ui test-e2e \
  lint lint-ui lint-types lint-imports lint-python clean

# A recipe that fails leaves no half-made target behind to pass for a finished one.
.DELETE_ON_ERROR:

all: build

setup: deps npm-deps

deps:
	@installed=" $$(dpkg-query -W -f='$${Status} $${Package}\n' $(DEB_PACKAGES) 2>/dev/null | awk '$$3 == "installed" { print $$4 }' | tr '\n' ' ') "; \
	missing=$$(for p in $(DEB_PACKAGES); do case "$$installed" in *" $$p "*) ;; *) echo $$p ;; esac; done); \
	command -v npm >/dev/null || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get -o DPkg::Lock::Timeout=600 update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get -o DPkg::Lock::Timeout=600 install -y -q $$missing; \
	fi

node_modules/.package-lock.json: package.json package-lock.json | deps
	npm ci --no-audit --no-fund
	@touch $@

npm-deps: node_modules/.package-lock.json

# The interface is built again only when one of the files Vite reads is newer than the
# build, or when that list of files or a build setting changes (the list and the settings
# are kept in UI_STATE, rewritten only when they differ). Tests are not part of the build.
UI_INPUTS := $(sort $(shell find ui assets -type f ! -name '*.test.ts' ! -name '*.test.tsx') \
  vite.config.ts tsconfig.json package.json package-lock.json)
UI_STATE := node_modules/.cache/nimbra/ui-inputs
setting = $(1)=$(if $(filter undefined,$(origin $(1))),(unset),'$($(1))')

$(UI_STATE): FORCE | node_modules/.package-lock.json
	@mkdir -p $(@D)
	@printf '%s\n' "$(call setting,NIMBRA_FEEDBACK_ORIGIN)" "$(call setting,NIMBRA_FEEDBACK_SITE)" \
	  $(UI_INPUTS) >$@.next
	@if cmp -s $@.next $@; then rm $@.next; else mv $@.next $@; fi

dist/index.html: $(UI_INPUTS) $(UI_STATE) node_modules/.package-lock.json
	npx vite build --logLevel warn

ui: dist/index.html

# CMake's configure says nothing unless it fails; then all it said is shown.
configure = @out=$$(cmake -S . -B $(1) $(2) $(FEEDBACK_FLAG) 2>&1) || { printf '%s\n' "$$out" >&2; exit 1; }

build: setup ui
	$(call configure,build,-DCMAKE_BUILD_TYPE=Release)
	cmake --build build -j $(JOBS)

build-test: setup ui
	$(call configure,build-test,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_TEST_BUILD=ON)
	cmake --build build-test -j $(JOBS)

run: build
	./build/nimbra

# Each test target builds what it tests first, so `make -j test` runs nothing stale.
test: lint build-test test-host test-python test-ui test-e2e

test-host: build-test
	cd build-test && ctest --output-on-failure -j $(JOBS)

test-python: deps
	cd python && $(PYTHON) -m pytest -q -p no:cacheprovider tests

test-ui: npm-deps
	npx tsc --noEmit -p .
	npx vitest run

test-e2e: build-test
	@if [ -z "$$DISPLAY" ]; then xvfb-run -a -s "-screen 0 1920x1080x24" node --test --test-concurrency=1 tests/e2e/; \
	else node --test --test-concurrency=1 tests/e2e/; fi

lint: lint-ui lint-types lint-imports lint-python

lint-ui: npm-deps
	npx eslint --max-warnings 0 --cache --cache-strategy content --cache-location node_modules/.cache/eslint/ .

lint-types: npm-deps
	npx tsc --noEmit -p .

# The floors of ui/ that the README draws, and no import circles.
lint-imports: npm-deps
	node tools/floors.mjs

lint-python: deps
	pyflakes3 python bench/*.py

clean:
	rm -rf build build-test dist $(UI_STATE)

FORCE:
