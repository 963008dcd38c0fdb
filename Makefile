# The two commands a newcomer needs: `make run` and `make test`; `make demo` to try it without a key.
.PHONY: run demo test build setup format clean bench install package

JOBS ?= $(shell nproc)

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B build -G Ninja -DNORVEX_TEST_BUILD=ON >/dev/null
	@ninja -C build -j $(JOBS)

run: build
	@scripts/run.sh

# The app with a stand-in AI service on this computer, in a throw-away home: no key needed.
demo: build
	@scripts/demo.sh

test: setup
	@scripts/test.sh

# The app, its launcher, icons and AppStream data under PREFIX (DESTDIR is honoured).
PREFIX ?= /usr/local
install: build
	@DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

# The Debian package: build/norvex_<version>_<arch>.deb.
package: build
	@cd build && cpack -G DEB

bench: setup
	@scripts/bench.sh

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz
