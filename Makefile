# Thin wrapper around CMake. `make test` and `make demo` work on a fresh
# Debian 12 machine as root: missing packages are installed first.

PREFIX ?= /usr/local
# The interpreter the quillform Python module is built for and tested with.
PYTHON ?= /usr/bin/python3
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
PACKAGE_DIR := build/package
FUZZ_DIR := build/fuzz
# Seconds each fuzz target runs under `make fuzz`.
FUZZ_SECONDS ?= 30

.PHONY: all deps release test package package-test bench bench-faithful fuzz demo install clean

all: release

deps:
	@./scripts/install-deps

release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DFORUM2MD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The Debian packages are built first: the ctest test deb_packages unpacks
# and tries them; package-test then installs them on this machine.
test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFORUM2MD_SANITIZE=ON -DFORUM2MD_TESTS=ON \
	      -DFORUM2MD_PYTHON=ON -DPython3_EXECUTABLE=$(PYTHON)
	cmake --build $(TEST_DIR) -j $(JOBS)
	$(MAKE) package
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) package-test

# Debian packages in build/package/packages: forum2md, quillform,
# libquillform-dev, python3-quillform (cmake/package.cmake). Built for
# Debian's /usr/bin/python3 and its /usr/lib/python3/dist-packages.
package: deps
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DFORUM2MD_TESTS=OFF \
	      -DFORUM2MD_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
	      -DCMAKE_INSTALL_PREFIX=/usr -DQUILLFORM_PYTHON_INSTALL_DIR=lib/python3/dist-packages
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	rm -f $(PACKAGE_DIR)/packages/*.deb
	cd $(PACKAGE_DIR) && cpack -G DEB

# Installs the packages with dpkg -i, uses them from /usr and removes them
# again (as root only; otherwise says so and does nothing).
package-test:
	./tests/packages/install $(PACKAGE_DIR)/packages

# Tables in build/bench/bench/report.md, chart in bench/chart.svg.
bench: deps
	@./scripts/install-deps bench
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DFORUM2MD_TESTS=OFF -DFORUM2MD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	./bench/run $(BENCH_DIR)

# The faithful rules against pandoc on the documentation installed here.
bench-faithful:
	@./scripts/install-deps bench
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DFORUM2MD_TESTS=OFF -DFORUM2MD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS) --target quillform_cli
	python3 bench/faithful/measure.py $(BENCH_DIR)/cmd/quillform/quillform

fuzz:
	@./scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	      -DFORUM2MD_TESTS=OFF -DFORUM2MD_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	./fuzz/run $(FUZZ_DIR) $(FUZZ_SECONDS)

demo: release
	./examples/demo $(RELEASE_DIR)/cmd/forum2md

# The Python package goes where the interpreter looks under PREFIX
# (lib/python3.X/dist-packages for Debian's).
install: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DFORUM2MD_TESTS=OFF \
	      -DFORUM2MD_PYTHON=ON -DPython3_EXECUTABLE=$(PYTHON)
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX)

clean:
	rm -rf build
