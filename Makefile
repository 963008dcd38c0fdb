# The two commands a newcomer needs: `make run` and `make test`.
.PHONY: run test build setup format clean bench

JOBS ?= $(shell nproc)

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B build -G Ninja -DNORVEX_TEST_BUILD=ON >/dev/null
	@ninja -C build -j $(JOBS)

run: build
	@scripts/run.sh

test: setup
	@scripts/test.sh

bench: build
	@scripts/bench.sh

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz
