# Front door (make help prints this). Each of these first installs missing
# Debian packages, then configures and builds:
#   make run           checks the bundled sample
#   make test          runs the tests
#   make faults        shows what this Qt does to the fault samples
#   make fuzz          searches for faults of this Qt's line reading
#   make install, deb  installs the program, or packages it
#   make bench         measures what a check costs (bench-instructions counts
#                      instructions instead)
#   make loops         judges the reading loops Qt users write, on this Qt
#   make bench-fill    what the stack fill of Qt 6.8's stream refill costs
#   make bench-faults  what s19faults costs on firmware-sized images
#   make bench-reader  what LineReader costs against a bare QFile::readLine loop
#                      and QTextStream (its section of doc/reading-loops.md)
#   make bench-cost    what a check costs in CPU under stock, the control and
#                      the patched library (make patched-qt), beside the bare
#                      loops; its figures and curve go to doc/
#   make patched-qt    builds Qt Core from Debian's source as Debian builds
#                      it, as shipped and with the project's patch (patches/)
#   make cure          holds the patched Qt Core to this Qt as shipped: the
#                      symbols, Qt's string tests, programs of Qt Gui, the
#                      catalogue, the tests, a search and the cost
#                      (doc/cure.md); its figures go to doc/figures.md
#   make cure-package  builds qt6-base's Debian packages with the patch
#                      series (patches/qtX.Y/) in a fresh Debian root, and
#                      tries the built libqt6core6 in another (a maintainer's
#                      target: it takes an hour or more)
# make uninstall removes what make install put there; make matrix does what
# the README tells a new user, in fresh Debian roots, for every Qt that
# Debian ships; make emulated holds the catalogue to the check and s19faults
# cross-built for arm64 and armhf and run under qemu-user; make matrix-quick
# (what CI runs) does only the README's commands and make faults in each row,
# and writes no figures. Variables:
#   QT_MAJOR=5|6  build against that Qt (default: Qt 6 when installed)
#   BUILD_DIR     where run and test build (default: build, or build-qtN)
#   CMAKE_ARGS    more arguments for the CMake configure step
#   SIZES, LINES  data records per benchmark file: the default sizes, and
#                 more to add to them (make bench LINES="8000 16000")
#   RUNS          runs of each program per benchmark size
#   PLOT_WITH     more data files of make bench (other Qt versions) whose
#                 check is drawn in the same curve
#   INSTRUCTION_LINES  sizes for make bench-instructions
#   READER_KIB    the image sizes that make bench-reader times (default: 1024 16384)
#   COST_KIB, COST_STOCK_KIB  the image sizes that make bench-cost times the
#                 patched library on (default: 16 64 256 1024 16384), and stock
#                 and the control among them (default: 16 64), in KiB; CONTROL_LIB and
#                 PATCHED_LIB the folders of their libQt6Core.so.6 (default:
#                 those of make patched-qt)
#   FAULTS_KIB, PROJECT_KIB  the image sizes that make bench-faults times
#                 (default: 16 64) and projects (default: 256 1024), in KiB
#   LOOP_RECORDS  the two file lengths that make loops times (default: 500 2000)
#   LOOPS_OPTIONS  options of the loops tool: --tsv for tab-separated lines
#   PREFIX, DESTDIR    where make install puts the program (default:
#                 /usr/local, no DESTDIR), as in GNU makefiles
#   FUZZ_SECONDS, FUZZ_JOBS  how long make fuzz searches (default: 60; make
#                 cure: 300) and with how many processes (default: half the
#                 processors)
#   CURE_KIB, CURE_STOCK_KIB  the image sizes that make cure times the patched
#                 library on (default: 64 256 1024), and the library as
#                 shipped (default: 64; a MiB takes it hours)
#   DEBIAN, QT_MAJORS  the rows of make matrix and matrix-quick (default:
#                 12 13 unstable, 6 5)
#   I386          the releases that make matrix also runs as i386 (default:
#                 12 13; I386=- for none), with the Qt majors I386_MAJORS
#                 (default: QT_MAJORS)
#   EMULATED      the architectures of make emulated, which make matrix
#                 runs too (default: arm64 armhf; EMULATED=- for none)
#   JOBS          rows of make matrix run at once
#   PACKAGE_RELEASES, PACKAGE_JOBS  the Debian releases that make cure-package
#                 builds for (default: 12) and the jobs of each build (6)
#   TEST_JOBS     test functions that make test runs at once (default: the
#                 number of processors)

QT_MAJOR ?=
PLOT_WITH ?=
PREFIX ?= /usr/local
DESTDIR ?=
BUILD_DIR ?= build$(if $(QT_MAJOR),-qt$(QT_MAJOR))
BENCH_DIR ?= build-release$(if $(QT_MAJOR),-qt$(QT_MAJOR))
CMAKE_ARGS ?=
SIZES ?= 250 500 1000 2000 4000
LINES ?=
RUNS ?= 3
INSTRUCTION_LINES ?= 1000
FAULTS_KIB ?= 16 64
COST_KIB ?= 16 64 256 1024 16384
COST_STOCK_KIB ?= 16 64
CONTROL_LIB ?= $(patsubst %/,%,$(dir $(firstword $(wildcard build/patched-qt/*/control/lib/*/libQt6Core.so.6 build/patched-qt/*/control/lib/libQt6Core.so.6))))
PATCHED_LIB ?= $(patsubst %/,%,$(dir $(firstword $(wildcard build/patched-qt/*/patched/lib/*/libQt6Core.so.6 build/patched-qt/*/patched/lib/libQt6Core.so.6))))
READER_KIB ?= 1024 16384
CURE_KIB ?= 64 256 1024
CURE_STOCK_KIB ?= 64
PROJECT_KIB ?= 256 1024
LOOP_RECORDS ?= 500 2000
DEBIAN ?= 12 13 unstable
QT_MAJORS ?= 6 5
I386 ?= 12 13
I386_MAJORS ?= $(QT_MAJORS)
EMULATED ?= arm64 armhf
JOBS ?=
PACKAGE_RELEASES ?= 12
PACKAGE_JOBS ?= 6
TEST_JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell n=$$(nproc); echo $$(( n > 1 ? n / 2 : 1 )))
MAKEFLAGS += --no-print-directory

# A whole number from 1 on, for the numbers that make fuzz and make loops are
# given: checked when the makefile is read, before anything is installed or
# built.
strip-digits = $(subst 0,,$(subst 1,,$(subst 2,,$(subst 3,,$(subst 4,,$(subst 5,,$(subst 6,,$(subst 7,,$(subst 8,,$(subst 9,,$(1)))))))))))
is-count = $(and $(filter 1,$(words $(1))),$(if $(call strip-digits,$(1)),,yes),$(if $(filter 0%,$(1)),,yes))
ifneq ($(filter loops matrix,$(MAKECMDGOALS)),)
$(if $(and $(filter 2,$(words $(LOOP_RECORDS))),$(call is-count,$(word 1,$(LOOP_RECORDS))),$(call is-count,$(word 2,$(LOOP_RECORDS))),$(shell [ $(word 1,$(LOOP_RECORDS)) -lt $(word 2,$(LOOP_RECORDS)) ] 2>/dev/null && echo yes)),,$(error LOOP_RECORDS is two whole numbers of records from 1 on, the smaller first, not '$(LOOP_RECORDS)'))
endif
ifneq ($(filter fuzz matrix cure,$(MAKECMDGOALS)),)
$(if $(call is-count,$(FUZZ_SECONDS)),,$(error FUZZ_SECONDS is a whole number of seconds from 1 on, not '$(FUZZ_SECONDS)'))
$(if $(call is-count,$(FUZZ_JOBS)),,$(error FUZZ_JOBS is a whole number of processes from 1 on, not '$(FUZZ_JOBS)'))
endif

# Run as root (sudo make install) in a tree that a user owns, a target gives
# what it made in $(1) back to that user, so that no later make without sudo
# meets a file it cannot write.
give-back = if [ "$$(id -u)" = 0 ] && owner=$$(stat -c %u:%g .) && [ "$${owner%%:*}" != 0 ]; then chown -R "$$owner" $(1); fi

# $(1): build directory, $(2): build type, $(3): CMake options of the target,
# $(4): the targets to build, when not all of them
define configure-and-build
	cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=$(2) -DQT_MAJOR=$(QT_MAJOR) $(3) $(CMAKE_ARGS)
	cmake --build $(1) $(if $(4),--target $(4)) --parallel
	@$(call give-back,$(1))
endef

.PHONY: all help deps build program run test faults fuzz fuzz-search loops install uninstall deb bench bench-build bench-instructions bench-fill bench-faults bench-reader bench-cost patched-qt cure cure-package matrix matrix-quick emulated clean

all: build

# The targets and variables, as the comment at the top of this file has them.
help:
	@sed -n '1,/^$$/s/^# \{0,1\}//p' $(firstword $(MAKEFILE_LIST))

deps:
	sh scripts/install-deps.sh "$(QT_MAJOR)" $(EXTRA_PACKAGES)

# The tests of the scripts run under bats.
build test: EXTRA_PACKAGES = bats bats-assert bats-file pkg-config
build: deps
	$(call configure-and-build,$(BUILD_DIR),RelWithDebInfo,)

# Only the program, its manual page and README, for run and install, which
# need none of the tests.
program: deps
	$(call configure-and-build,$(BUILD_DIR),RelWithDebInfo,,s19check docs)

# The report, and a line that says what it means.
run: program
	@sh scripts/run-sample.sh $(BUILD_DIR)/s19check

# The suites' test functions side by side, then the totals of their cases
# from the JUnit file that ctest writes.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS) --output-junit junit.xml \
	    --test-output-size-passed 10485760 --test-output-size-failed 10485760; \
	status=$$?; sh scripts/test-totals.sh $(BUILD_DIR)/junit.xml || status=1; exit $$status

# The program, its manual page and README under PREFIX (and DESTDIR), and a
# record of what went where; uninstall removes what the install with the same
# DESTDIR and PREFIX recorded, and fails when there was none.
install: program
	@status=0; sh scripts/install.sh $(BUILD_DIR) "$(DESTDIR)" "$(PREFIX)" || status=$$?; \
	$(call give-back,$(BUILD_DIR)); exit $$status

uninstall:
	@status=0; sh scripts/uninstall.sh $(BUILD_DIR) "$(DESTDIR)" "$(PREFIX)" || status=$$?; \
	$(call give-back,$(BUILD_DIR)); exit $$status

# The Debian package, built from debian/ the Debian way, in $(BUILD_DIR)/.
deb: EXTRA_PACKAGES = build-essential dpkg-dev debhelper
deb: deps
	QT_MAJOR=$(QT_MAJOR) sh scripts/build-deb.sh $(BUILD_DIR)
	@$(call give-back,$(BUILD_DIR))

# What this Qt makes of the fault samples in sample/faults/, held to what
# faults.txt records for it.
faults: deps
	$(call configure-and-build,$(BUILD_DIR),RelWithDebInfo,,s19check s19faults)
	$(BUILD_DIR)/tools/s19faults --against sample/faults/faults.txt sample/faults

# The differential fuzz search, built with clang and libFuzzer in
# $(BUILD_DIR)/fuzz/build; what it finds goes to $(BUILD_DIR)/fuzz/findings.
# One make fuzz at a time in a BUILD_DIR, its build included (75: the lock
# is held).
fuzz: EXTRA_PACKAGES = clang libfuzzer-dev
fuzz: deps
	@mkdir -p $(BUILD_DIR)/fuzz; status=0; flock -n -E 75 $(BUILD_DIR)/fuzz.lock $(MAKE) fuzz-search || status=$$?; \
	if [ $$status = 75 ]; then echo "make fuzz: another make fuzz is running in $(BUILD_DIR); wait for it, or use another BUILD_DIR" >&2; fi; \
	exit $$status

fuzz-search:
	cmake -S . -B $(BUILD_DIR)/fuzz/build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQT_MAJOR=$(QT_MAJOR) \
	    -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR)/fuzz/build --parallel --target linefuzz fuzzfindings skipfill
	sh scripts/fuzz.sh $(BUILD_DIR)/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench-build: deps
	$(call configure-and-build,$(BENCH_DIR),Release,-DBUILD_TESTING=OFF -DBUILD_BENCH=ON)

# The table on standard output, and the curve as $(BENCH_DIR)/cost.svg.
bench: EXTRA_PACKAGES = gnuplot-nox time
bench: bench-build
	sh bench/time.sh $(BENCH_DIR) $(RUNS) $(BENCH_DIR)/cost.tsv $(SIZES) $(LINES)
	sh bench/plot-cost.sh $(BENCH_DIR)/cost.svg $(BENCH_DIR)/cost.tsv $(PLOT_WITH)

# Instructions counted by callgrind, which the machine's load does not disturb.
bench-instructions: EXTRA_PACKAGES = valgrind
bench-instructions: bench-build
	sh bench/instructions.sh $(BENCH_DIR) $(INSTRUCTION_LINES)

# The fills of the stream's refill buffer that Qt built with
# -ftrivial-auto-var-init=pattern makes, counted and then skipped.
bench-fill: bench-build
	sh bench/fill.sh $(BENCH_DIR)/s19check $(BENCH_DIR)/libskipfill.so

# s19faults against the check alone, on images of FAULTS_KIB KiB.
bench-faults: bench-build
	sh bench/faults-cost.sh $(BENCH_DIR) $(FAULTS_KIB) -- $(PROJECT_KIB)

# LineReader's lines against the bare QFile::readLine loop and against
# QTextStream::readLineInto, in turns on one processor; the section of this
# Qt in doc/reading-loops.md.
bench-reader: bench-build
	bash bench/reader-cost.sh $(BENCH_DIR) $(RUNS) $(READER_KIB) >$(BENCH_DIR)/reader-cost.md
	sh scripts/put-section.sh doc/reading-loops.md <$(BENCH_DIR)/reader-cost.md
	@cat $(BENCH_DIR)/reader-cost.md

# The check's CPU cost under stock, the control and the patched library in
# one interleaved run on one processor: its section of doc/figures.md, its
# curve doc/check-cost.svg, and its table in doc/cure.md.
bench-cost: EXTRA_PACKAGES = gnuplot-nox
bench-cost: bench-build
	@[ -n "$(CONTROL_LIB)" ] && [ -n "$(PATCHED_LIB)" ] || { echo "make bench-cost: no library of make patched-qt; run it, or set CONTROL_LIB and PATCHED_LIB" >&2; exit 1; }
	bash bench/check-cost.sh $(BENCH_DIR) $(CONTROL_LIB) $(PATCHED_LIB) $(RUNS) "$(COST_KIB)" "$(COST_STOCK_KIB)" \
	    $(BENCH_DIR)/check-cost.tsv $(BENCH_DIR)/check-cost.md $(BENCH_DIR)/check-cost-cure.md
	sh bench/plot-check-cost.sh doc/check-cost.svg $(BENCH_DIR)/check-cost.tsv
	sh scripts/put-section.sh doc/figures.md <$(BENCH_DIR)/check-cost.md
	sh bench/put-block.sh doc/cure.md check-cost <$(BENCH_DIR)/check-cost-cure.md

# Every reading loop of model/readloops.cpp, judged on the fault catalogue
# and timed on two objcopy files of LOOP_RECORDS records.
loops: bench-build
	@for n in $(LOOP_RECORDS); do sh scripts/make-sample.sh $(BENCH_DIR)/loops/$$n $$n >/dev/null || exit 1; done
	$(BENCH_DIR)/tools/loops $(LOOPS_OPTIONS) sample/faults $(foreach n,$(LOOP_RECORDS),$(BENCH_DIR)/loops/$(n)/test.s19)

# Qt Core from Debian's qtbase source for the installed Qt 6, as Debian
# builds it and with patches/qtMAJOR.MINOR.diff, under build/patched-qt;
# the last line names the patched library's folder.
# What Debian's debian/rules configures Qt Core with needs: debhelper and
# dpkg-dev to read it, the libraries of Qt Core's features, and OpenSSL's
# headers, which Qt 6.8's global configuration looks for.
QTCORE_BUILD_DEPS = ninja-build pkg-config patch patchutils xz-utils debhelper dpkg-dev libicu-dev libglib2.0-dev \
    libdouble-conversion-dev libpcre2-dev libb2-dev libzstd-dev zlib1g-dev libssl-dev
patched-qt: EXTRA_PACKAGES = $(QTCORE_BUILD_DEPS)
patched-qt: QT_MAJOR = 6
patched-qt: deps
	bash scripts/patched-qt.sh build/patched-qt

# The patched library beside this Qt as shipped and the control: the tests
# and tools, the fuzz target and the Release check are built first, then
# Qt Core, whose folder patched-qt.sh names (git names the commit in the
# figures, in a fresh root too). The figures go to doc/figures.md
# whether or not all of them hold (they say which do not), but for a run that
# stopped part way. Where the archive serves no Debian source of this Qt's
# line, the section says so, what was tried and when, and make cure fails.
cure: EXTRA_PACKAGES = bats bats-assert bats-file pkg-config clang libfuzzer-dev time git qt6-base-private-dev \
    qt6-shader-baker quilt $(QTCORE_BUILD_DEPS)
cure: QT_MAJOR = 6
cure: FUZZ_SECONDS = 300
cure: deps
	$(call configure-and-build,$(BUILD_DIR),RelWithDebInfo,)
	cmake -S . -B $(BUILD_DIR)/fuzz/build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQT_MAJOR=$(QT_MAJOR) \
	    -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZ=ON -DBUILD_TESTING=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR)/fuzz/build --parallel --target linefuzz fuzzfindings skipfill
	$(call configure-and-build,$(BENCH_DIR),Release,-DBUILD_TESTING=OFF -DBUILD_BENCH=ON)
	@status=0; bash scripts/patched-qt.sh build/patched-qt >$(BUILD_DIR)/patched-qt.log || status=$$?; \
	cat $(BUILD_DIR)/patched-qt.log; \
	unserved=$$(sed -n 's/^patched-qt.sh: the archive serves no whole source to build; what was tried is in //p' $(BUILD_DIR)/patched-qt.log); \
	if [ "$$status" != 0 ] && [ -n "$$unserved" ]; then \
	    bash scripts/cure-unserved.sh "$$unserved" $(BUILD_DIR)/cure.md && sh scripts/put-section.sh doc/figures.md <$(BUILD_DIR)/cure.md; \
	fi; exit $$status
	status=0; rm -f $(BUILD_DIR)/cure.md; bash scripts/cure.sh $(BUILD_DIR) $(BENCH_DIR) "$$(sed -n 's/^patched-qt.sh: everything it built is in //p' $(BUILD_DIR)/patched-qt.log)" \
	    $(BUILD_DIR)/cure.md $(FUZZ_SECONDS) $(FUZZ_JOBS) $(RUNS) "$(CURE_KIB)" "$(CURE_STOCK_KIB)" || status=$$?; \
	if [ -s $(BUILD_DIR)/cure.md ]; then sh scripts/put-section.sh doc/figures.md <$(BUILD_DIR)/cure.md || status=1; fi; \
	exit $$status

# The cure as Debian packages, built and tried in fresh Debian roots; its
# figures go to doc/figures.md.
cure-package:
	sh scripts/install-deps.sh --only mmdebstrap git util-linux
	bash scripts/cure-package.sh --jobs $(PACKAGE_JOBS) $(PACKAGE_RELEASES)

# Every Qt that Debian ships: make run and make test in fresh Debian roots.
matrix:
	FUZZ_SECONDS=$(FUZZ_SECONDS) LOOP_RECORDS="$(LOOP_RECORDS)" bash scripts/matrix.sh $(if $(JOBS),-j $(JOBS)) "$(DEBIAN)" "$(QT_MAJORS)" "$(I386)" "$(EMULATED)" "$(I386_MAJORS)"

# The same rows, each only as far as make faults.
matrix-quick:
	bash scripts/matrix.sh --quick $(if $(JOBS),-j $(JOBS)) "$(DEBIAN)" "$(QT_MAJORS)" "$(I386)" "$(EMULATED)" "$(I386_MAJORS)"

# Every architecture and Qt major asked for, one table each; every one runs
# even when one differs.
emulated: EXTRA_PACKAGES = cmake mmdebstrap qemu-user-static g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
emulated: deps
	@status=0; for arch in $(filter-out -,$(EMULATED)); do for major in $(or $(QT_MAJOR),$(QT_MAJORS)); do \
	    bash scripts/emulated.sh $$arch $$major || status=1; echo; done; done; exit $$status

# The build directories, but for the Debian roots of make matrix in
# build/roots, which take minutes to make again; a BUILD_DIR of another name
# too, when it is a CMake build folder that holds neither the tree nor the
# folder make runs in.
clean:
	rm -rf build-qt5 build-qt6 build-release build-release-qt5 build-release-qt6 build-emulated
	[ ! -d build ] || find build -mindepth 1 -maxdepth 1 ! -name roots -exec rm -rf {} +
	@dir="$(BUILD_DIR)"; [ -d "$$dir" ] && [ -f "$$dir/CMakeCache.txt" ] || exit 0; \
	real=$$(realpath -- "$$dir"); here=$$(pwd -P); \
	case "$$here/" in "$$real"/*) echo "make clean: BUILD_DIR=$$dir holds this tree; left alone" >&2; exit 1 ;; esac; \
	echo "rm -rf -- $$dir"; rm -rf -- "$$dir"
