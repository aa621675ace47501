// SPDX-License-Identifier: GPL-3.0-or-later
#include "Locale.h"

#include <QLocale>
#include <clocale>
#include <locale>

void UsePointDecimalSeparator() {
    std::setlocale(LC_NUMERIC, "C");
    // Every facet comes from the environment's locale except the numeric one, which is the classic
    // "." form.
    std::locale::global(std::locale(std::locale(""), std::locale::classic(), std::locale::numeric));
    QLocale::setDefault(QLocale::c());
}
