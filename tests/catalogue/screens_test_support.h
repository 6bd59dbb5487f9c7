#pragma once
// What the screen tests of this folder share: a company and its first
// operator signed in.
#include "support/screen_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace mercalo::test {

class CatalogueScreenFixture : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        session.COD_EMPRESA = 1;
        session.COD_USUARIO = 1;
        session.setEmpresa("MERCADINHO");
        db->exec("INSERT INTO usuarios (user_id, user_nome, user_nome_completo, user_cod_empresa) "
                 "VALUES (1, 'ana', 'Ana Souza', 1)");
    }
};

} // namespace mercalo::test
