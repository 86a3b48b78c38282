# One-command set-up, build, run and test on Debian 12.
SHELL := /bin/bash
PYTHON := /usr/bin/python3
DEB_PACKAGES := build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev \
  nlohmann-json3-dev libgtest-dev googletest nodejs python3-numpy python3-scipy python3-pandas \
  python3-statsmodels python3-pytest webkit2gtk-driver xvfb xauth fonts-noto-cjk \
  pspp python3-openpyxl python3-docx
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS := $(shell nproc)
# `make NIMBRA_FEEDBACK_ORIGIN=https://… NIMBRA_FEEDBACK_SITE=…` builds with a feedback service
# and a project web site; without them the program has neither. The host's build is told the
# origin every time, so a value left in its cache never outlives the command that set it.
FEEDBACK_FLAG := -DNIMBRA_FEEDBACK_ORIGIN=$(NIMBRA_FEEDBACK_ORIGIN)

.PHONY: all setup deps npm-deps ui build build-test run test test-host test-python test-ui test-e2e clean

all: build

setup: deps npm-deps

deps:
	@missing=$$(for p in $(DEB_PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	command -v npm >/dev/null || missing="$$missing npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get -o DPkg::Lock::Timeout=600 update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get -o DPkg::Lock::Timeout=600 install -y -q $$missing; \
	fi

node_modules/.package-lock.json: package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

npm-deps: node_modules/.package-lock.json

ui: npm-deps
	npx vite build --logLevel warn

build: setup ui
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(FEEDBACK_FLAG) >/dev/null
	cmake --build build -j $(JOBS)

build-test: setup ui
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBRA_TEST_BUILD=ON $(FEEDBACK_FLAG) >/dev/null
	cmake --build build-test -j $(JOBS)

run: build
	./build/nimbra

test: build-test test-host test-python test-ui test-e2e

test-host:
	cd build-test && ctest --output-on-failure -j $(JOBS)

test-python:
	cd python && $(PYTHON) -m pytest -q -p no:cacheprovider tests

test-ui: npm-deps
	npx tsc --noEmit -p .
	npx vitest run

test-e2e:
	@if [ -z "$$DISPLAY" ]; then xvfb-run -a -s "-screen 0 1920x1080x24" node --test --test-concurrency=1 tests/e2e/; \
	else node --test --test-concurrency=1 tests/e2e/; fi

clean:
	rm -rf build build-test dist
