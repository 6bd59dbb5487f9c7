// The sale screen's customer and product searches take the typed text literally.
#include "pdv/pickers.h"
#include "support/db_fixture.h"

#include <gtest/gtest.h>

namespace mercalo::test {
namespace {

class PdvPickers : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        for (const char* nome :
             {"SUCO 100% UVA", "SUCO 1000 UVA", "PAO_DOCE", "PAOXDOCE", "COPO D'AGUA", "BARRA\\INOX"}) {
            db->exec("INSERT INTO produtos (pro_nome, pro_barra, pro_cod_empresa, pro_ativo) VALUES (:n, :n, 1, 'SIM')",
                     {{"n", nome}});
            db->exec("INSERT INTO clientes (cli_nome, cli_cod_empresa) VALUES (:n, 1)", {{"n", nome}});
        }
    }
};

TEST_F(PdvPickers, WildcardsQuotesAndBackslashesMatchOnlyThemselves)
{
    const struct {
        QString typed;
        QStringList found;
    } cases[] = {
        {"100%", {"SUCO 100% UVA"}}, {"O_D", {"PAO_DOCE"}},    {"D'A", {"COPO D'AGUA"}},
        {"A\\I", {"BARRA\\INOX"}},   {"%", {"SUCO 100% UVA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QStringList produtos, clientes;
        for (const PdvProdutoLinha& p : pesquisaProdutosPdv(*dm, 1, c.typed))
            produtos << p.nome;
        for (const PdvClienteLinha& l : pesquisaClientesPdv(*dm, 1, c.typed))
            clientes << l.nome;
        EXPECT_EQ(produtos, c.found);
        EXPECT_EQ(clientes, c.found);
    }
}

} // namespace
} // namespace mercalo::test
