#!/usr/bin/env bash
# Checks the Debian package made by `./mercalo package`: lintian finds no
# errors, and the programs unpacked into a temporary root run from there.
#   scripts/package-check.sh [PACKAGE.deb]
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${MERCALO_BUILD_DIR:-$ROOT/build}
deb=${1:-$(ls -t "$BUILD"/mercalo_*.deb 2>/dev/null | head -n 1)}
[ -f "$deb" ] || { echo "no package found; run ./mercalo package" >&2; exit 1; }
echo "== $deb"

lintian --fail-on error "$deb"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
usr=$tmp/root/usr

version=$(sed -n 's/^project(Mercalo VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
got=$("$usr/bin/mercalo" --version)
[ "$got" = "mercalo $version" ] || { echo "mercalo --version said '$got', expected 'mercalo $version'" >&2; exit 1; }
"$usr/bin/mercalo-config" --version >/dev/null

for f in "$usr/share/mercalo/Relatorios/Recibo.fr3" "$usr/share/mercalo/schema/schema.sql" \
         "$usr/share/applications/mercalo.desktop" "$usr/share/icons/hicolor/scalable/apps/mercalo.svg" \
         "$usr/share/man/man1/mercalo.1.gz" "$usr/share/doc/mercalo/copyright"; do
  [ -f "$f" ] || { echo "missing from the package: ${f#$tmp/root}" >&2; exit 1; }
done

# A shipped template, named bare: found beside the unpacked program, not in the checkout.
cat > "$tmp/dados.json" <<'JSON'
{"datasets": {
  "frxEmpresa": [{"emp_nome": "Mercearia Boa Vista", "emp_cnpj": "12.345.678/0001-95", "emp_fone": "(11) 5555-0000"}],
  "frxPagamento": [{"id": 7, "data": "2026-12-15", "hora": "10:30", "cli_nome": "Ana Souza",
                    "cli_cpf": "123.456.789-09", "valor": 150.5, "saldo": 49.5, "user_nome_completo": "Bia Caixa"}]}}
JSON
mkdir -p "$tmp/home" "$tmp/cwd"
(cd "$tmp/cwd" && MERCALO_HOME="$tmp/home" "$usr/bin/mercalo-report" Recibo_Crediario.fr3 \
   --data "$tmp/dados.json" --out "$tmp/recibo.pdf")
text=$(pdftotext "$tmp/recibo.pdf" -)
for s in "Mercearia Boa Vista" "RECIBO DE PAGAMENTO" "Ana Souza" "150,50"; do
  grep -qF "$s" <<<"$text" || { echo "the rendered receipt lacks '$s':" >&2; echo "$text" >&2; exit 1; }
done
echo "package check passed"
