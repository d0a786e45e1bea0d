// SPDX-License-Identifier: MIT
// Credit and debit, which the record keeps in cents, as every program
// shows them.
#pragma once

#include <cstdint>
#include <string>

// Dollars and cents: "$12.34", "$0.05"; a negative amount (never written
// by the editor, but a file may hold one) with its sign once, after the
// dollar sign: "$-0.50".
std::string money_text(std::int16_t cents);
