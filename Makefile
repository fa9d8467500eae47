# make        builds everything and puts the modules and the live panel page in dist/
# make test   builds everything and runs every test
# make fuzz   runs the fuzzers for long (FUZZ_SECONDS each, 600 by default)
# make soak   the load and unload soak of every module, both builds (SOAK_CYCLES, 10000)
# make art    redraws the bitmaps under art/ from the native modules, previews in build/native/art-preview
# make references  redraws the validator's reference pictures of the ten modules (tests/check/references)
.PHONY: all setup native release win32 wasm dist test fuzz soak art references clean

all: dist

setup:
	@tools/setup.sh

native: setup
	@[ -f build/native/build.ninja ] || cmake --preset native
	cmake --build --preset native

# The optimised tool and modules the README's commands run (the sanitizer
# build under build/native is the tests').
release: setup
	@[ -f build/release/build.ninja ] || cmake --preset release
	cmake --build --preset release

win32: setup
	@[ -f build/win32/build.ninja ] || cmake --preset win32
	cmake --build --preset win32

wasm: setup
	@[ -f build/wasm/build.ninja ] || cmake --preset wasm
	cmake --build --preset wasm

# The panel in dist/ is drawn by the Win32 wesk-panel.exe from the real .gau
# files under Wine, in the build's own Wine prefix.
WINE_PREFIX := $(CURDIR)/build/win32/wineprefix
WINE_PANEL := WINEPREFIX=$(WINE_PREFIX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
	wine build/win32/tools/wesk-panel/wesk-panel.exe
# The panel in cruise, every engine value in its green (72 psi of oil, 75 C,
# 690 C, 32 psi of torque, 95 %): the pictures of it in dist/.
CRUISE := --set oil_pressure=10368 --set oil_temperature=626.67 --set turbine_inlet_temperature=1733.67 \
	--set torque=0.74 --set gas_generator_rpm=95 --set fuel_front=44 --set fuel_centre=58 --set fuel_rear=22 \
	--set fuel_selector=3 --set airspeed=110 --set outside_air_temperature=0.01953125

dist: native release win32 wasm
	@mkdir -p dist
	cp build/win32/modules/*.gau dist/
	cp build/win32/tools/wesk-panel/wesk-panel.exe dist/
	cp build/wasm/web/panel.html dist/panel.html
	cp panel/panel.cfg dist/
	cp panel/INSTALL.txt dist/INSTALL.txt
	@tools/wine-prefix.sh $(WINE_PREFIX)
	$(WINE_PANEL) render panel/panel.cfg --modules build/win32/modules $(CRUISE) --out dist/panel.png
	$(WINE_PANEL) render panel/panel.cfg --modules build/win32/modules $(CRUISE) --night --out dist/panel-night.png
	$(WINE_PANEL) run panel/default.scenario --modules build/win32/modules \
		--trace dist/default-scenario.trace --animation dist/default-scenario.png
	@echo "dist/: $$(cd dist && ls | tr '\n' ' ')"

# The optimised build too: it is what `make` and the README's commands run,
# and a warning only -O3 raises must not wait for them to be found.
test: native release win32 wasm
	ctest --preset native
	ctest --preset win32
	ctest --preset wasm

# make fuzz   the three builds against each other on fresh random scenarios for
#             FUZZ_SECONDS (each failing case cut down and kept under
#             tests/differential/regressions, which make test plays), then
#             every libFuzzer target for as long, its corpus kept in build/fuzz;
#             FUZZ_JOBS=N runs N of them at a time (9: all at once)
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1
DIFFERENTIAL_FUZZ := tests/differential/differential_fuzz.py --seconds $(FUZZ_SECONDS) --keep tests/differential/regressions
fuzz: native win32 wasm
	@status=0; \
	if [ $(FUZZ_JOBS) -gt 1 ]; then \
		$(DIFFERENTIAL_FUZZ) & differential=$$!; \
		FUZZ_JOBS=$$(( $(FUZZ_JOBS) - 1 )) tests/host/fuzz/run_fuzzers.sh $(CURDIR) $(CURDIR)/build/fuzz 0 $(FUZZ_SECONDS) || status=1; \
		wait $$differential || status=1; \
	else \
		$(DIFFERENTIAL_FUZZ) || status=1; \
		tests/host/fuzz/run_fuzzers.sh $(CURDIR) $(CURDIR)/build/fuzz 0 $(FUZZ_SECONDS) || status=1; \
	fi; \
	exit $$status

# make soak   10,000 load-to-unload cycles of each module, natively (optimised,
#             no sanitizers) and the Win32 host on the .gau files under Wine
SOAK_CYCLES ?= 10000
soak: setup win32
	@[ -f build/bench/build.ninja ] || cmake --preset bench
	cmake --build build/bench --target module_soak
	build/bench/bench/soak/module_soak build/bench/modules $(SOAK_CYCLES)
	@tools/wine-prefix.sh $(WINE_PREFIX)
	WINEPREFIX=$(WINE_PREFIX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
		wine build/win32/bench/soak/module_soak.exe build/win32/modules $(SOAK_CYCLES)

art: native
	build/native/tools/artgen/wesk_artgen --modules=build/native/modules --write=art --preview=build/native/art-preview --panel=panel/panel.cfg

# make references   draws the ten modules' reference pictures under tests/check/references again,
#                   from the native modules, at the values each folder's reference.txt lists: after
#                   a change of the art or of how the host draws, on purpose (look at them first)
references: native
	@for folder in tests/check/references/Wesk_*; do \
	  module=$$(basename $$folder); rm -f $$folder/*.png; \
	  build/native/tools/wesk-panel/wesk-panel check build/native/modules/$$module.so --only reference \
	    --reference $$folder --record-missing --seed 1 | grep '^[a-zA-Z]* *reference' || exit 1; \
	done
	@rm -f tests/check/references/planted/*.png
	@build/native/tools/wesk-panel/wesk-panel check build/native/tests/check/planted_modules/Planted_Clean.so \
	  --only reference --reference tests/check/references/planted --record-missing --seed 1 | grep '^[a-zA-Z]* *reference'

# make bench   panel.cfg reading, the tool end to end, the native host on the shipped panel while
#              the default scenario plays, the live page's own frame cost in headless chromium,
#              then the full panel in five layouts (the host against pixman used well, the floor,
#              the work floor, pixman from scratch); it ends with a summary line per layout and
#              one per device pixel ratio of the page. The native benchmarks are pinned to one
#              processor (BENCH_CPU, the last by default), so that their figures move less.
BENCH_CPU ?= $(shell echo $$(( $$(nproc) - 1 )))
bench: setup wasm
	@[ -f build/bench/build.ninja ] || cmake --preset bench
	cmake --build --preset bench
	build/bench/bench/panel_config_bench
	build/bench/bench/tool_bench
	taskset -c $(BENCH_CPU) build/bench/bench/shipped_panel_bench
	node bench/page_frame_cost.js build/wasm/web/panel.html build/bench/page_lines.txt
	taskset -c $(BENCH_CPU) build/bench/bench/panel_bench
	@cat build/bench/page_lines.txt

clean:
	rm -rf build dist
