# The two commands of the README:
#   make run   installs what building and running need and is missing, builds the program,
#              creates the empty database when there is none, starts the program
#   make test  installs that and what the tests need (readers, Xvfb, openbox, Weston, a
#              PostgreSQL server), builds everything, then runs every test (offscreen; the
#              X11 tests on servers of their own, with a window manager; no display needed)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DATABASE = $(BUILD)/Vemra.db

.PHONY: all deps test-deps configure build program run test bench fuzz package screenshots clean

# Each target below runs its steps one after the other (installing runs apt,
# which takes one at a time); the builds themselves run JOBS jobs.
.NOTPARALLEL:

all: build

deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

# CMAKE_ARGS: further options, e.g. -DVEMRA_WERROR=ON as continuous integration builds.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, without the tests and benchmarks.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target vemra

run: program
	@test -f $(DATABASE) || $(BUILD)/vemra --create-database $(DATABASE)
	$(BUILD)/vemra

test: test-deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@set -e; for b in $(BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b"; done

# The Debian package, vemra_VERSION_ARCH.deb in $(PACKAGE_BUILD): a build of
# its own, installed to /usr and without the tests and benchmarks; CPack
# computes its dependencies from the libraries the program links.
#   sudo apt-get install ./$(PACKAGE_BUILD)/vemra_*.deb
PACKAGE_BUILD ?= build-package
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DVEMRA_BUILD_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/vemra_*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls $(PACKAGE_BUILD)/vemra_*.deb

# The README's pictures, docs/screenshots/*.png: the program on generated
# data under Xvfb with a window manager.
screenshots: program
	scripts/install-deps --screenshots
	scripts/make-screenshots $(BUILD) docs/screenshots

# The archive loader under libFuzzer (clang): FUZZ_SECONDS of fuzzing,
# starting from the regression corpus. Whatever it finds belongs in
# tests/data/archive-corpus as any-... files.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
fuzz:
	scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMRA_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_archive
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/findings
	$(FUZZ_BUILD)/fuzz_archive -max_total_time=$(FUZZ_SECONDS) -max_len=65536 \
	  -artifact_prefix=$(FUZZ_BUILD)/findings/ $(FUZZ_BUILD)/corpus tests/data/archive-corpus

# The research database of a source build, $(DATABASE), lies beside the
# program in $(BUILD): clean removes everything else there and keeps every
# Vemra.db* file (the database and the files SQLite keeps beside it).
clean:
	rm -rf $(FUZZ_BUILD) $(PACKAGE_BUILD)
	@if [ -d $(BUILD) ]; then \
	  find $(BUILD) -mindepth 1 -maxdepth 1 ! -name 'Vemra.db*' -exec rm -rf {} +; \
	  for f in $(BUILD)/Vemra.db*; do [ -e "$$f" ] && echo "kept $$f (research data)"; done; true; \
	fi
