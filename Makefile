# The two commands of the README:
#   make run   installs what is missing, builds, creates the empty database when there is none, starts the program
#   make test  the same set-up, then every test (offscreen; the X11 tests on Xvfb servers of their own, with a window manager; no display needed)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DATABASE = $(BUILD)/Vemra.db

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	scripts/install-deps

# CMAKE_ARGS: further options, e.g. -DVEMRA_WERROR=ON as continuous integration builds.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@test -f $(DATABASE) || $(BUILD)/vemra --create-database $(DATABASE)
	$(BUILD)/vemra

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@set -e; for b in $(BUILD)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b"; done

# The archive loader under libFuzzer (clang): FUZZ_SECONDS of fuzzing,
# starting from the regression corpus. Whatever it finds belongs in
# tests/data/archive-corpus as any-... files.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
fuzz: deps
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
	rm -rf $(FUZZ_BUILD)
	@if [ -d $(BUILD) ]; then \
	  find $(BUILD) -mindepth 1 -maxdepth 1 ! -name 'Vemra.db*' -exec rm -rf {} +; \
	  for f in $(BUILD)/Vemra.db*; do [ -e "$$f" ] && echo "kept $$f (research data)"; done; true; \
	fi
