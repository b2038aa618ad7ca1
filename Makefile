# Set-up, example, tests and checks. `make example` and `make test` work on a
# fresh Debian machine (they install the Debian packages they need, as root
# or through sudo).
BUILD := $(CURDIR)/.build

.PHONY: deps install example test check sanitize bench clean core

deps:
	bash tools/install-deps.sh

install: deps
	rm -rf $(BUILD) && mkdir -p $(BUILD)
	cd $(BUILD) && R CMD build --no-build-vignettes --no-manual $(CURDIR) >/dev/null
	R CMD INSTALL --no-test-load $(BUILD)/Vantrel_*.tar.gz >$(BUILD)/install.log 2>&1 || (cat $(BUILD)/install.log; exit 1)

# As a user gets the package: the tarball built with its vignettes.
example: deps
	rm -rf $(BUILD) && mkdir -p $(BUILD)
	cd $(BUILD) && R CMD build --no-manual $(CURDIR) >/dev/null
	R CMD INSTALL --no-test-load $(BUILD)/Vantrel_*.tar.gz >$(BUILD)/install.log 2>&1 || (cat $(BUILD)/install.log; exit 1)
	Rscript tools/example.R

test: install
	Rscript tools/run-tests.R

check: deps
	rm -rf $(BUILD)/check && mkdir -p $(BUILD)/check
	cd $(BUILD)/check && R CMD build $(CURDIR) && \
	  _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=0 _R_CHECK_FORCE_SUGGESTS_=false \
	  R CMD check --as-cran --no-manual Vantrel_*.tar.gz

sanitize: deps
	bash tools/sanitizers.sh

# The R-free core: every source whose includes reach no R header
# (tools/core/sources.sh finds them), compiled with the plain compiler and
# without R's include path (htslib and zlib only) into a static library,
# and a driver linked against it (tools/core/driver.cpp) that annotates
# the probes of tests/core/ without R, per probe and in one file pass
# (StreamRun). Its rows must equal those the R
# package gives (tests/core/expected-*.tsv, made by tools/core/expected.R);
# any difference is shown and fails the target. The R-free headers are
# compiled alone too.
CORE_DIR := $(BUILD)/core
CORE_CXX := g++ -std=c++17 -O2 -Wall -Wextra -pthread
CORE_INC := -Isrc $(addprefix -I,$(wildcard src/core $(sort $(dir $(wildcard src/core/*/ src/core/*/*/))))) \
  $(shell pkg-config --cflags htslib 2>/dev/null)
CORE_LIBS := $(shell pkg-config --libs htslib 2>/dev/null || echo -lhts) -lz -pthread
CORE_SRC = $(shell sh tools/core/sources.sh)
CORE_HEADERS = $(shell sh tools/core/sources.sh --headers)
CORE_OBJ = $(patsubst %.cpp,$(CORE_DIR)/obj/%.o,$(CORE_SRC))
CORE_CASES := yeast:inst/extdata/yeast/transcripts.gtf test:inst/extdata/test.gtf.gz
CORE_STYLES := exon-intron gene exon-only

$(CORE_DIR)/obj/%.o: %.cpp
	@mkdir -p $(dir $@)
	$(CORE_CXX) $(CORE_INC) -MMD -MP -c $< -o $@

$(CORE_DIR)/libvantrelcore.a: $(CORE_OBJ)
	rm -f $@.part && ar rcs $@.part $^ && mv $@.part $@

$(CORE_DIR)/driver: tools/core/driver.cpp $(CORE_DIR)/libvantrelcore.a
	$(CORE_CXX) $(CORE_INC) -MMD -MP tools/core/driver.cpp $(CORE_DIR)/libvantrelcore.a $(CORE_LIBS) -o $@

-include $(CORE_OBJ:.o=.d) $(CORE_DIR)/driver.d

core: $(CORE_DIR)/driver
	@for h in $(CORE_HEADERS); do \
	  echo "#include \"$$h\"" | $(CORE_CXX) $(CORE_INC) -fsyntax-only -x c++ - || exit 1; \
	done; echo "core headers: $(words $(CORE_HEADERS)) compiled alone"
	@$(CORE_DIR)/driver tables inst/extdata/yeast/transcripts.gtf >/dev/null
	@fail=0; for c in $(CORE_CASES); do set=$${c%%:*}; gtf=$${c#*:}; \
	  for style in $(CORE_STYLES); do \
	    want=tests/core/expected-$$set-$$style.tsv; got=$(CORE_DIR)/$$set-$$style.tsv; \
	    if $(CORE_DIR)/driver annotate $$gtf tests/core/$$set-probes.bed $$style >$$got && \
	       diff -u $$want $$got; then echo "core: $$set $$style: $$(($$(wc -l <$$want) - 1)) rows as expected"; \
	    else echo "core: $$set $$style: rows differ from $$want"; fail=1; fi; \
	    want=tests/core/expected-stream-$$set-$$style.tsv; got=$(CORE_DIR)/stream-$$set-$$style.tsv; \
	    if $(CORE_DIR)/driver stream $$gtf tests/core/$$set-probes.bed $$style >$$got && \
	       diff -u $$want $$got; then echo "core: stream $$set $$style: $$(($$(wc -l <$$want) - 1)) rows as expected"; \
	    else echo "core: stream $$set $$style: rows differ from $$want"; fail=1; fi; \
	  done; done; exit $$fail

clean:
	rm -rf $(BUILD) && find src \( -name '*.o' -o -name '*.so' \) -delete
