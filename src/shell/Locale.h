// SPDX-License-Identifier: GPL-3.0-or-later
// "." is the decimal separator for the whole run, whatever the operator's
// locale: the numbers the program shows and writes into its files must not
// depend on LANG or LC_NUMERIC.
#pragma once

// Call after the application object exists (it takes the locale from the
// environment).
void UsePointDecimalSeparator();
