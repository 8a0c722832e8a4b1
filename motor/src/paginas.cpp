#include "motor/paginas.h"

#include "motor/numeros.h"
#include "motor/objetos.h"
#include "motor/paginas_interno.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace plumara_core::paginas {

namespace {

constexpr const char *NINGUNA = "no hay páginas seleccionadas";
constexpr const char *FUERA = "posición de inserción fuera del documento";
constexpr float CARTA[4] = {0, 0, 612, 792};

// Standard paper sizes in whole millimetres, width x height.
constexpr int PAPELES[][2] = {
    {216, 279},   {140, 216},   {203, 254},  {216, 356}, {127, 203},  {216, 330}, {279, 432},
    {1682, 2378}, {1189, 1682}, {841, 1189}, {594, 841}, {420, 594},  {297, 420}, {210, 297},
    {297, 210},   {148, 210},   {105, 148},  {74, 105},  {52, 74},    {37, 52},   {26, 37},
    {1000, 1414}, {707, 1000},  {500, 707},  {353, 500}, {250, 353},  {176, 250}, {125, 176},
    {88, 125},    {62, 88},     {44, 62},    {31, 44},   {917, 1297}, {648, 917}, {458, 648},
    {324, 458},   {229, 324},   {162, 229},  {114, 162}, {81, 114},   {57, 81},   {40, 57},
    {28, 40},     {330, 483},   {432, 559},  {559, 864}, {864, 1118}, {229, 305}, {305, 457},
    {457, 610},   {610, 914},   {762, 1067}};

void comprobar_indices(std::span<const uint32_t> indices, size_t n) {
    for (uint32_t i : indices)
        if (i >= n)
            throw Error(formatear("la página {} no existe (el documento tiene {})",
                                  static_cast<uint64_t>(i) + 1, n));
}

// Only to refuse protected documents with the object model's own message.
void rechazar_protegido(std::span<const uint8_t> bytes) {
    (void)cargar_para_modificar(bytes);
}

std::vector<QPDFObjectHandle> lista_de_paginas(DocumentoObjetos &pdf) {
    return con_error_propio([&] { return pdf.qpdf().getAllPages(); });
}

// The page tree as PDFium walks it when counting pages: entries of /Kids that are no dictionary
// are skipped. PDFium dereferences those same entries when it inserts a page, and crashes.
struct ArbolPdfium {
    std::vector<QPDFObjectHandle> paginas;
    bool rotos = false;      // some /Kids entry is no dictionary
    bool incompleto = false; // a node met twice or too deep: the walk is not PDFium's
};

bool es_nodo(QPDFObjectHandle dic) {
    auto tipo = dic.getKey("/Type");
    if (tipo.isName() && tipo.getName() == "/Pages")
        return true;
    if (tipo.isName() && tipo.getName() == "/Page")
        return false;
    return dic.hasKey("/Kids");
}

} // namespace

// The page at `indice` reached by the counts of the page tree, as PDFium finds it: in each node on
// the way only the kids before the one taken are read (none where the node has as many pages as
// kids), and a node that holds none of the pages wanted is passed by its /Count without being
// entered. Nothing where the tree is not regular
// along the way; the caller lists every page instead.
std::optional<QPDFObjectHandle> pagina_por_cuentas(QPDF &q, uint32_t indice) {
    auto nodo = q.getRoot().getKey("/Pages");
    auto total = nodo.isDictionary() ? nodo.getKey("/Count") : QPDFObjectHandle();
    if (!total.isInteger() || total.getIntValue() <= static_cast<long long>(indice))
        return std::nullopt;
    std::set<QPDFObjGen> vistos;
    long long resto = indice;
    for (int nivel = 0; nivel <= PROFUNDIDAD_MAXIMA; ++nivel) {
        if (!nodo.isDictionary() || !nodo.isIndirect() || !vistos.insert(nodo.getObjGen()).second)
            return std::nullopt;
        auto hijos = nodo.getKey("/Kids");
        if (!hijos.isArray())
            return std::nullopt;
        std::optional<QPDFObjectHandle> siguiente;
        const int n = hijos.getArrayNItems();
        // As many pages as kids: each kid is one page (unless an empty branch sits beside a
        // larger one), and the one wanted is taken straight; it must prove a page of this node.
        if (auto c = nodo.getKey("/Count"); c.isInteger() && c.getIntValue() == n && resto < n) {
            auto hijo = hijos.getArrayItem(static_cast<int>(resto));
            if (hijo.isDictionary() && hijo.isIndirect() && !es_nodo(hijo)) {
                siguiente = hijo;
                resto = 0;
            }
        }
        for (int k = 0; k < n && !siguiente; ++k) {
            auto hijo = hijos.getArrayItem(k);
            if (!hijo.isDictionary() || !hijo.isIndirect())
                return std::nullopt;
            long long paginas = 1;
            if (es_nodo(hijo)) {
                auto c = hijo.getKey("/Count");
                if (!c.isInteger() || c.getIntValue() < 0)
                    return std::nullopt;
                paginas = c.getIntValue();
            }
            if (resto < paginas)
                siguiente = hijo;
            else
                resto -= paginas;
        }
        if (!siguiente)
            return std::nullopt;
        if (!es_nodo(*siguiente)) {
            // A page that names another parent sits in a tree that is not what its counts say.
            if (resto != 0 || !siguiente->getKey("/Type").isNameAndEquals("/Page") ||
                siguiente->getKey("/Parent").getObjGen() != nodo.getObjGen())
                return std::nullopt;
            return siguiente;
        }
        nodo = *siguiente;
    }
    return std::nullopt;
}

namespace {

// The pages at `indices`: reached by the counts when they are few (a change to one page of a long
// document reads only its way through the tree), else from the list of every page. `por_cuentas`
// tells which: only the list may mend the tree in memory.
std::vector<QPDFObjectHandle> paginas_en(DocumentoObjetos &pdf, std::span<const uint32_t> indices,
                                         bool *por_cuentas = nullptr) {
    if (por_cuentas)
        *por_cuentas = false;
    constexpr size_t POCAS = 16;
    std::vector<QPDFObjectHandle> r;
    if (indices.size() <= POCAS) {
        try {
            for (uint32_t i : indices) {
                auto p = pagina_por_cuentas(pdf.qpdf(), i);
                if (!p)
                    break;
                r.push_back(*p);
            }
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            // The whole list says what is wrong.
        }
        if (r.size() == indices.size()) {
            if (por_cuentas)
                *por_cuentas = true;
            return r;
        }
        r.clear();
    }
    auto todas = lista_de_paginas(pdf);
    comprobar_indices(indices, todas.size());
    for (uint32_t i : indices)
        r.push_back(todas[i]);
    return r;
}

// PDFium follows a page's /Parent chain without a guard when it copies inherited attributes:
// a chain that comes back to a node (or runs deeper than any real tree) would never end.
bool padres_en_bucle(QPDFObjectHandle nodo) {
    std::set<QPDFObjGen> vistos;
    if (nodo.isIndirect())
        vistos.insert(nodo.getObjGen());
    for (int i = 0; i <= PROFUNDIDAD_MAXIMA; ++i) {
        auto padre = nodo.getKey("/Parent");
        if (!padre.isDictionary())
            return false;
        if (padre.isIndirect() && !vistos.insert(padre.getObjGen()).second)
            return true;
        nodo = padre;
    }
    return true;
}

void recorrer(QPDFObjectHandle nodo, int nivel, std::set<QPDFObjGen> &vistos, ArbolPdfium &r) {
    if (nivel > PROFUNDIDAD_MAXIMA ||
        (nodo.isIndirect() && !vistos.insert(nodo.getObjGen()).second)) {
        r.incompleto = true;
        return;
    }
    auto hijos = nodo.getKey("/Kids");
    if (!hijos.isArray())
        return;
    for (auto &hijo : hijos.getArrayAsVector()) {
        if (!hijo.isDictionary() && !hijo.isStream()) {
            r.rotos = true;
            continue;
        }
        auto dic = hijo.isStream() ? hijo.getDict() : hijo;
        if (es_nodo(dic)) {
            recorrer(dic, nivel + 1, vistos, r);
        } else {
            if (padres_en_bucle(dic))
                r.rotos = true;
            r.paginas.push_back(hijo);
        }
    }
}

DocumentoPdfium abrir_destino(const Pdfium &api, std::span<const uint8_t> bytes,
                              const std::optional<std::vector<uint8_t>> &reconstruido) {
    return reconstruido ? interno::abrir(api, *reconstruido) : interno::abrir(api, bytes);
}

// Rebuilds the tree in `orden` (a permutation already checked) and saves.
std::vector<uint8_t> reordenar_cargado(DocumentoObjetos &&pdf,
                                       const std::vector<QPDFObjectHandle> &todas,
                                       std::span<const uint32_t> orden) {
    std::vector<QPDFObjGen> ids;
    ids.reserve(orden.size());
    for (uint32_t i : orden)
        ids.push_back(todas[i].getObjGen());
    reconstruir_arbol(pdf, ids);
    return guardar_objetos(std::move(pdf));
}

// Imports `lista` of `otro` into `doc` at `posicion` and saves `doc`.
std::vector<uint8_t> importar(const DocumentoPdfium &doc, const DocumentoPdfium &otro,
                              std::span<const uint32_t> lista, uint32_t posicion) {
    auto rango = rango_pdfium(lista);
    if (!doc.api().FPDF_ImportPages(doc.get(), otro.get(), rango.c_str(),
                                    static_cast<int>(posicion)))
        throw Error("PDFium no pudo copiar las páginas");
    return doc.guardar();
}

int a_milimetros(float puntos) {
    float mm = puntos / 72.0f * 2.54f * 10.0f;
    return std::max(0, truncar<int>(mm));
}

float a_puntos(int mm) {
    return static_cast<float>(mm) / 10.0f / 2.54f * 72.0f;
}

} // namespace

namespace interno {

DocumentoPdfium abrir(const Pdfium &api, std::span<const uint8_t> bytes) {
    return DocumentoPdfium::abrir(
        api, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
}

// Refuses protected documents. A document that pages are copied into or out of comes back
// rebuilt, with a sound flat tree of the pages PDFium counts, when its tree has entries PDFium
// would crash or loop on, or when the file had to be repaired to be read (PDFium's own repair may
// then meet such entries where the object model did not); otherwise nothing.
std::optional<std::vector<uint8_t>> para_pdfium(const Pdfium &api, std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    ArbolPdfium arbol;
    con_error_propio([&] {
        std::set<QPDFObjGen> vistos;
        auto raiz = pdf.qpdf().getRoot().getKey("/Pages");
        if (raiz.isDictionary() && es_nodo(raiz)) {
            recorrer(raiz, 0, vistos, arbol);
        } else if (raiz.isDictionary()) {
            // The root is a page itself, PDFium's only one; its /Parent chain is walked too.
            if (padres_en_bucle(raiz))
                arbol.rotos = true;
            arbol.paginas.push_back(raiz);
        }
    });
    if (!arbol.rotos && !pdf.qpdf().anyWarnings())
        return std::nullopt;
    const int contadas = abrir(api, bytes).paginas();
    if (arbol.incompleto || arbol.paginas.size() != static_cast<size_t>(std::max(0, contadas)))
        throw Error("el árbol de páginas del documento está dañado");
    std::vector<QPDFObjGen> ids;
    con_error_propio([&] {
        for (auto &p : arbol.paginas)
            ids.push_back((p.isIndirect() ? p : pdf.qpdf().makeIndirectObject(p)).getObjGen());
    });
    reconstruir_arbol(pdf, ids);
    return guardar_objetos(std::move(pdf));
}

DocumentoPdfium abrir_para_pdfium(const Pdfium &api, std::span<const uint8_t> bytes) {
    auto reconstruido = para_pdfium(api, bytes);
    return reconstruido ? abrir(api, *reconstruido) : abrir(api, bytes);
}

std::vector<uint8_t> extraer_de(const DocumentoPdfium &origen, std::span<const uint32_t> indices) {
    auto nuevo = DocumentoPdfium::nuevo(origen.api());
    auto rango = rango_pdfium(indices);
    if (!origen.api().FPDF_ImportPages(nuevo.get(), origen.get(), rango.c_str(), 0))
        throw Error("PDFium no pudo copiar las páginas");
    return nuevo.guardar();
}

} // namespace interno

std::optional<std::vector<uint8_t>> con_hojas_de_pagina(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    bool cambiado = false;
    con_error_propio([&] {
        std::set<QPDFObjGen> vistos;
        // PDFium's reading: a dictionary with a /Kids array is a node, any other is a page.
        auto visitar = [&](auto &&self, QPDFObjectHandle nodo, int nivel) -> void {
            if (nivel > PROFUNDIDAD_MAXIMA || !nodo.isDictionary() ||
                (nodo.isIndirect() && !vistos.insert(nodo.getObjGen()).second))
                return;
            auto hijos = nodo.getKey("/Kids");
            if (hijos.isArray()) {
                for (auto &hijo : hijos.getArrayAsVector())
                    self(self, hijo, nivel + 1);
                return;
            }
            auto tipo = nodo.getKey("/Type");
            if (nodo.hasKey("/Type") && !(tipo.isName() && tipo.getName() == "/Page")) {
                nodo.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
                cambiado = true;
            }
        };
        visitar(visitar, pdf.qpdf().getRoot().getKey("/Pages"), 0);
    });
    if (!cambiado)
        return std::nullopt;
    return guardar_objetos(std::move(pdf));
}

std::optional<QPDFObjectHandle> heredado(QPDF &pdf, QPDFObjGen pagina, const std::string &nombre) {
    return objetos::heredado(pdf.getObject(pagina), nombre);
}

std::optional<Caja> rect(QPDF &, QPDFObjectHandle obj) {
    if (!obj.isArray() || obj.getArrayNItems() != 4)
        return std::nullopt;
    std::vector<float> v;
    for (auto &e : obj.getArrayAsVector())
        if (e.isNumber())
            v.push_back(static_cast<float>(e.getNumericValue()));
    if (v.size() != 4)
        return std::nullopt;
    return Caja{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                std::max(v[1], v[3])};
}

std::string rango_pdfium(std::span<const uint32_t> indices) {
    std::string r;
    for (uint32_t i : indices) {
        if (!r.empty())
            r += ',';
        r += std::to_string(static_cast<uint64_t>(i) + 1);
    }
    return r;
}

void reconstruir_arbol(DocumentoObjetos &pdf, std::span<const QPDFObjGen> paginas) {
    static const char *const HEREDABLES[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
    con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        QPDFObjectHandle raiz = q.getRoot().getKey("/Pages");
        if (!raiz.isIndirect() || !raiz.isDictionary())
            throw Error("el catálogo no tiene un árbol de páginas");
        if (!es_nodo(raiz)) {
            // The catalog points at a page: a new root goes above it.
            raiz = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
            q.getRoot().replaceKey("/Pages", raiz);
        }
        auto kids = QPDFObjectHandle::newArray();
        for (QPDFObjGen og : paginas) {
            QPDFObjectHandle pagina = q.getObject(og);
            if (!pagina.isDictionary())
                throw Error(formatear("falta el diccionario de la página (objeto {} {})",
                                      og.getObj(), og.getGen()));
            std::vector<std::pair<const char *, QPDFObjectHandle>> propios;
            for (const char *clave : HEREDABLES) {
                if (pagina.hasKey(clave))
                    continue;
                if (auto v = heredado(q, og, clave))
                    // A direct value would otherwise be one object shared by several pages.
                    propios.emplace_back(clave, v->isIndirect() ? *v : v->shallowCopy());
            }
            for (auto &[clave, valor] : propios)
                pagina.replaceKey(clave, valor);
            pagina.replaceKey("/Parent", raiz);
            kids.appendItem(pagina);
        }
        raiz.replaceKey("/Kids", kids);
        raiz.replaceKey("/Count",
                        QPDFObjectHandle::newInteger(static_cast<long long>(paginas.size())));
        for (const char *clave : HEREDABLES)
            raiz.removeKey(clave);
        // The root has no parent; one left over would keep a loop for PDFium's inherited lookups.
        raiz.removeKey("/Parent");
        q.updateAllPagesCache();
    });
    pdf.descartar_inalcanzables();
}

std::vector<uint8_t> eliminar(std::span<const uint8_t> bytes, std::span<const uint32_t> indices) {
    auto pdf = cargar_para_modificar(bytes);
    auto todas = lista_de_paginas(pdf);
    comprobar_indices(indices, todas.size());
    std::vector<bool> quitar(todas.size(), false);
    for (uint32_t i : indices)
        quitar[i] = true;
    std::vector<uint32_t> quedan;
    for (uint32_t i = 0; i < todas.size(); ++i)
        if (!quitar[i])
            quedan.push_back(i);
    if (quedan.empty())
        throw Error("un PDF debe tener al menos una página");
    return reordenar_cargado(std::move(pdf), todas, quedan);
}

std::vector<uint8_t> extraer(const Pdfium &api, std::span<const uint8_t> bytes,
                             std::span<const uint32_t> indices) {
    auto doc = interno::abrir_para_pdfium(api, bytes);
    comprobar_indices(indices, static_cast<size_t>(std::max(0, doc.paginas())));
    // PDFium would read an empty selection as "every page".
    if (indices.empty())
        throw Error(NINGUNA);
    return interno::extraer_de(doc, indices);
}

std::vector<uint8_t> insertar(const Pdfium &api, std::span<const uint8_t> bytes,
                              std::span<const uint8_t> otro,
                              std::optional<std::span<const uint32_t>> paginas_otro,
                              uint32_t posicion) {
    auto reconstruido = interno::para_pdfium(api, bytes);
    auto doc = abrir_destino(api, bytes, reconstruido);
    auto origen = interno::abrir_para_pdfium(api, otro);
    const int m = std::max(0, origen.paginas());
    std::vector<uint32_t> lista;
    if (paginas_otro)
        lista.assign(paginas_otro->begin(), paginas_otro->end());
    else
        for (int i = 0; i < m; ++i)
            lista.push_back(static_cast<uint32_t>(i));
    comprobar_indices(lista, static_cast<size_t>(m));
    if (lista.empty())
        throw Error(NINGUNA);
    if (posicion > static_cast<uint32_t>(std::max(0, doc.paginas())))
        throw Error(FUERA);
    return importar(doc, origen, lista, posicion);
}

std::vector<uint8_t> reemplazar(const Pdfium &api, std::span<const uint8_t> bytes,
                                std::span<const uint32_t> paginas, std::span<const uint8_t> otro,
                                std::span<const uint32_t> paginas_otro) {
    if (paginas.empty() || paginas.size() != paginas_otro.size())
        throw Error("hay que reemplazar el mismo número de páginas que se toman del otro archivo");
    std::vector<uint32_t> ordenadas(paginas.begin(), paginas.end());
    std::sort(ordenadas.begin(), ordenadas.end());
    for (size_t i = 1; i < ordenadas.size(); ++i)
        if (ordenadas[i] != ordenadas[i - 1] + 1)
            throw Error("las páginas a reemplazar deben ser consecutivas");
    auto reconstruido = interno::para_pdfium(api, bytes);
    std::vector<uint8_t> insertado;
    {
        auto doc = abrir_destino(api, bytes, reconstruido);
        auto origen = interno::abrir_para_pdfium(api, otro);
        // Checked here so that the message names the page as the caller counts it.
        comprobar_indices(ordenadas, static_cast<size_t>(std::max(0, doc.paginas())));
        comprobar_indices(paginas_otro, static_cast<size_t>(std::max(0, origen.paginas())));
        insertado = importar(doc, origen, paginas_otro, ordenadas.front());
    }
    std::vector<uint32_t> viejas;
    for (uint32_t p : ordenadas)
        viejas.push_back(p + static_cast<uint32_t>(paginas_otro.size()));
    return eliminar(insertado, viejas);
}

std::vector<uint8_t> combinar(const Pdfium &api, std::span<const std::vector<uint8_t>> archivos) {
    if (archivos.empty())
        throw Error("no hay archivos que combinar");
    for (const auto &a : archivos)
        rechazar_protegido(a);
    auto nuevo = DocumentoPdfium::nuevo(api);
    for (size_t k = 0; k < archivos.size(); ++k) {
        std::optional<DocumentoPdfium> doc;
        try {
            doc.emplace(interno::abrir_para_pdfium(api, archivos[k]));
        } catch (Error &e) {
            throw e.contexto(formatear("el archivo {} no se pudo abrir", k + 1));
        }
        const int n = doc->paginas();
        if (n <= 0)
            continue;
        std::vector<int> indices(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            indices[static_cast<size_t>(i)] = i;
        if (!api.FPDF_ImportPagesByIndex(nuevo.get(), doc->get(), indices.data(),
                                         static_cast<unsigned long>(n), nuevo.paginas()))
            throw Error(formatear("PDFium no pudo copiar las páginas del archivo {}", k + 1));
    }
    return nuevo.guardar();
}

std::vector<uint8_t> insertar_en_blanco(const Pdfium &api, std::span<const uint8_t> bytes,
                                        uint32_t posicion, float ancho, float alto) {
    auto doc = abrir_destino(api, bytes, interno::para_pdfium(api, bytes));
    if (posicion > static_cast<uint32_t>(std::max(0, doc.paginas())))
        throw Error(FUERA);
    const int a = a_milimetros(ancho), h = a_milimetros(alto);
    for (const auto &p : PAPELES) {
        if (p[0] == a && p[1] == h) {
            ancho = a_puntos(p[0]), alto = a_puntos(p[1]);
            break;
        }
        if (p[0] == h && p[1] == a) {
            ancho = a_puntos(p[1]), alto = a_puntos(p[0]);
            break;
        }
    }
    {
        FPDF_PAGE p = api.FPDFPage_New(doc.get(), static_cast<int>(posicion), ancho, alto);
        if (!p)
            throw Error("PDFium no pudo crear la página");
        PaginaPdfium cerrar(p, CerrarPaginaPdfium{&api});
    }
    return doc.guardar();
}

std::vector<uint8_t> girar(std::span<const uint8_t> bytes, std::span<const uint32_t> indices,
                           int64_t grados, std::vector<std::optional<bool>> *traspuestas) {
    if (grados % 90 != 0)
        throw Error("el giro debe ser múltiplo de 90°");
    auto pdf = cargar_para_modificar(bytes);
    bool por_cuentas = false;
    auto elegidas = paginas_en(pdf, indices, &por_cuentas);
    if (por_cuentas) {
        std::vector<QPDFObjGen> paginas;
        for (const auto &p : elegidas)
            paginas.push_back(p.getObjGen());
        pdf.solo_cambian(std::move(paginas));
    }
    if (traspuestas)
        traspuestas->clear();
    con_error_propio([&] {
        for (auto &pagina : elegidas) {
            int64_t actual = 0;
            auto v = heredado(pdf.qpdf(), pagina.getObjGen(), "/Rotate");
            if (v && v->isNumber())
                actual = truncar<int64_t>(static_cast<float>(v->getNumericValue()));
            int64_t giro = (actual % 360 + grados % 360) % 360;
            if (giro < 0)
                giro += 360;
            pagina.replaceKey("/Rotate", QPDFObjectHandle::newInteger(giro));
            // PDFium turns the page by whole quarters of the value it reads, so only a previous
            // multiple of 90 (small enough to read the same there) says how the shape changed.
            if (traspuestas) {
                bool claro = actual % 90 == 0 && actual >= -3600 && actual <= 3600;
                traspuestas->push_back(claro ? std::optional<bool>((giro - actual) / 90 % 2 != 0)
                                             : std::nullopt);
            }
        }
    });
    return guardar_objetos(std::move(pdf));
}

std::vector<uint8_t> mover(std::span<const uint8_t> bytes, std::span<const uint32_t> indices,
                           uint32_t destino) {
    auto pdf = cargar_para_modificar(bytes);
    auto todas = lista_de_paginas(pdf);
    const size_t n = todas.size();
    comprobar_indices(indices, n);
    std::vector<bool> movida(n, false);
    for (uint32_t i : indices)
        movida[i] = true;
    std::vector<uint32_t> movidas, resto;
    for (uint32_t i = 0; i < n; ++i)
        (movida[i] ? movidas : resto).push_back(i);
    auto corte = std::lower_bound(resto.begin(), resto.end(), destino);
    std::vector<uint32_t> orden(resto.begin(), corte);
    orden.insert(orden.end(), movidas.begin(), movidas.end());
    orden.insert(orden.end(), corte, resto.end());
    return reordenar_cargado(std::move(pdf), todas, orden);
}

std::vector<uint8_t> reordenar(std::span<const uint8_t> bytes, std::span<const uint32_t> orden) {
    auto pdf = cargar_para_modificar(bytes);
    auto todas = lista_de_paginas(pdf);
    const size_t n = todas.size();
    if (orden.size() != n)
        throw Error(
            formatear("el nuevo orden tiene {} páginas y el documento {}", orden.size(), n));
    std::vector<bool> vista(n, false);
    for (uint32_t i : orden) {
        if (i >= n || vista[i])
            throw Error("orden de páginas no válido");
        vista[i] = true;
    }
    return reordenar_cargado(std::move(pdf), todas, orden);
}

std::vector<uint8_t> recortar(std::span<const uint8_t> bytes, std::span<const uint32_t> indices,
                              const Caja &caja) {
    auto pdf = cargar_para_modificar(bytes);
    auto todas = lista_de_paginas(pdf);
    comprobar_indices(indices, todas.size());
    con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        for (uint32_t i : indices) {
            Caja m{CARTA[0], CARTA[1], CARTA[2], CARTA[3]};
            if (auto v = heredado(q, todas[i].getObjGen(), "/MediaBox"))
                if (auto r = rect(q, *v))
                    m = *r;
            Caja c{std::max(caja[0], m[0]), std::max(caja[1], m[1]), std::min(caja[2], m[2]),
                   std::min(caja[3], m[3])};
            // Written so that a NaN fails too.
            if (!(c[2] - c[0] >= 1.0f) || !(c[3] - c[1] >= 1.0f))
                throw Error(
                    formatear("el recorte deja la página {} vacía", static_cast<uint64_t>(i) + 1));
            auto arr = QPDFObjectHandle::newArray();
            for (float v : c)
                arr.appendItem(QPDFObjectHandle::newReal(static_cast<double>(v)));
            todas[i].replaceKey("/CropBox", arr);
        }
    });
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::paginas
