# Set-up, example, tests and checks. `make example` and `make test` work on a
# fresh Debian machine (they install the Debian packages they need, as root
# or through sudo).
BUILD := $(CURDIR)/.build

.PHONY: deps install example test check sanitize bench clean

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

clean:
	rm -rf $(BUILD) src/*.o src/*.so
