# The two commands of the README:
#   make run   installs what is missing, builds, creates the empty database when there is none, starts the program
#   make test  the same set-up, then every test (offscreen, no display needed)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DATABASE = $(BUILD)/Vemra.db

.PHONY: all deps configure build run test bench clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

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

clean:
	rm -rf $(BUILD)
