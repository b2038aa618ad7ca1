# Set-up, example, tests and checks. `make example` and `make test` work on a
# fresh Debian machine (they install the Debian packages they need, as root
# or through sudo).
BUILD := $(CURDIR)/.build

.PHONY: deps install example test check sanitize bench clean core-io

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

# The readers compiled with the plain compiler and without R's include
# path (htslib and zlib only), which proves them R-free: one that includes
# an R header fails to compile here. The headers without a source file of
# their own are compiled alone.
CORE_IO_SRC := CoreError.cpp StringPool.cpp CompressedEnd.cpp LineReader.cpp GffLines.cpp \
  AnnotationReader.cpp GtfTables.cpp Gff3Tables.cpp TabixIndex.cpp RunReport.cpp AlignmentRecords.cpp
CORE_IO_HEADERS := FieldColumns.h RepeatedIds.h RunOptions.h
CORE_CXX := g++ -std=c++17 -O2 -Wall -Wextra -pthread $(shell pkg-config --cflags htslib 2>/dev/null)

core-io:
	mkdir -p $(BUILD)/core-io
	@for f in $(CORE_IO_SRC); do \
	  echo "$(CORE_CXX) -c src/$$f"; \
	  $(CORE_CXX) -c src/$$f -o $(BUILD)/core-io/$${f%.cpp}.o || exit 1; \
	done
	@for h in $(CORE_IO_HEADERS); do \
	  echo "$(CORE_CXX) -fsyntax-only src/$$h"; \
	  $(CORE_CXX) -fsyntax-only -x c++ src/$$h || exit 1; \
	done

clean:
	rm -rf $(BUILD) src/*.o src/*.so
