#pragma once

// Matrix helpers shared by the surgery's files. Matrices are PDF's row-vector form
// [a, b, c, d, e, f]: a point (x, y) maps to (a·x + c·y + e, b·x + d·y + f).

#include <array>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::contenido_objetos {

using Matriz = std::array<float, 6>;
constexpr Matriz IDENTIDAD{1, 0, 0, 1, 0, 0};

// M × C: the matrix in force after "cm M" where C was.
Matriz por(const Matriz &m, const Matriz &c);
// The six operands of a "cm" read with `num`.
Matriz matriz_de(const std::vector<QPDFObjectHandle> &operandos);
// B × C⁻¹: written as "cm" where C is in force, it makes B current. C must be invertible.
Matriz relativa(const Matriz &b, const Matriz &c);
float determinante(const Matriz &c);

} // namespace plumara_core::contenido_objetos
