#!/bin/sh
# Validates SOAP requests against the ONVIF schemas, offline.
# Usage: validate_requests.sh SCHEMA_DIR FILE...
# The schema folder may be read-only: it is copied to a scratch folder, the
# one content model of onvif.xsd that libxml2 cannot compile is relaxed there,
# and the service schemas are expanded out of their WSDL hosts.
set -eu
S=$1
shift
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cp -r "$S"/. "$T"/
chmod -R u+w "$T"
sed -i '/name="VideoSourceConfigurationOptionsExtension2"/,/<\/xs:complexType>/ s/namespace="##targetNamespace"/namespace="##other"/' "$T/onvif/ver10/schema/onvif.xsd"
mkdir -p "$T/gen"
for p in tds trt tr2 tptz timg; do
  xmllint --nonet --xinclude "$T/hosts/$p.xml" > "$T/gen/$p.xsd"
done
XML_CATALOG_FILES="$T/catalog.xml" xmllint --nonet --noout --schema "$T/onvif-request.xsd" "$@"
