#!/usr/bin/env bash
# Installs what building, testing and checking Vantrel needs on Debian:
# R packages come prebuilt from Debian's r-cran-* and r-bioc-* packages.
# Needs root (or sudo). Packages already present are left alone.
set -euo pipefail

pkgs=(
  r-base-dev r-cran-rcpp r-cran-testthat r-cran-callr r-cran-knitr r-cran-rmarkdown
  r-cran-data.table r-bioc-genomicranges r-bioc-rtracklayer r-bioc-genomicfeatures
  r-bioc-org.hs.eg.db r-bioc-ensembldb r-cran-dbi r-cran-optparse r-cran-processx
  r-bioc-biocparallel
  zlib1g-dev libhts-dev samtools tabix pandoc qpdf bowtie bowtie2 valgrind
)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
