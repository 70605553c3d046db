# The build that OpenBench and other test runners use: "make" builds the
# release engine through CMake and places it at $(EXE) in the source root.
#   make [EXE=name] [CXX=compiler] [JOBS=n]
# CXX is the C++ compiler (make's own default, c++ or g++, unless given);
# each compiler builds in a directory of its own below build-make/.

EXE ?= tolvarn
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
BUILD_DIR ?= build-make/$(subst /,_,$(CXX))

.PHONY: all clean FORCE

all: $(EXE)

# CMake knows what is out of date, so the engine is always handed to it
$(EXE): FORCE
	$(CMAKE) -S . -B '$(BUILD_DIR)' -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER='$(CXX)'
	$(CMAKE) --build '$(BUILD_DIR)' --target tolvarn -j $(JOBS)
	cp '$(BUILD_DIR)/tolvarn' '$@'

clean:
	rm -rf build-make
	rm -f '$(EXE)'

FORCE:
