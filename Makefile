# make        builds everything and puts the modules in dist/
# make test   builds everything and runs every test
# make art    redraws the bitmaps under art/ from the native modules, previews in build/native/art-preview
.PHONY: all setup native win32 dist test art clean

all: dist

setup:
	@tools/setup.sh

native: setup
	@[ -f build/native/build.ninja ] || cmake --preset native
	cmake --build --preset native

win32: setup
	@[ -f build/win32/build.ninja ] || cmake --preset win32
	cmake --build --preset win32

dist: native win32
	@mkdir -p dist
	cp build/win32/modules/*.gau dist/
	@echo "dist/: $$(cd dist && ls *.gau | tr '\n' ' ')"

test: native win32
	ctest --preset native
	ctest --preset win32

art: native
	build/native/tools/artgen/wesk_artgen --modules=build/native/modules --write=art --preview=build/native/art-preview

# make bench   one frame of the full panel, the host against pixman, optimised
bench: setup
	@[ -f build/bench/build.ninja ] || cmake --preset bench
	cmake --build --preset bench
	build/bench/bench/panel_bench

clean:
	rm -rf build dist
