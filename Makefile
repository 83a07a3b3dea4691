# Front door: `make run` checks the bundled sample, `make test` runs the tests.
# Each first installs missing Debian packages, then configures and builds.
#   QT_MAJOR=5|6  build against that Qt (default: Qt 6 when installed)
#   BUILD_DIR     where to build (default: build, or build-qtN with QT_MAJOR)
#   CMAKE_ARGS    more arguments for the CMake configure step

QT_MAJOR ?=
MAKEFLAGS += --no-print-directory
BUILD_DIR ?= build$(if $(QT_MAJOR),-qt$(QT_MAJOR))
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=

.PHONY: all deps build run test clean

all: build

deps:
	sh scripts/install-deps.sh $(QT_MAJOR)

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQT_MAJOR=$(QT_MAJOR) $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) --parallel

# The report has no line end after its last message; the echo adds one.
run: build
	cd sample && $(abspath $(BUILD_DIR))/s19check; status=$$?; echo; exit $$status

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure

clean:
	rm -rf build build-qt5 build-qt6
