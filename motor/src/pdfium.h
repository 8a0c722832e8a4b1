#pragma once

// The process-wide PDFium binding. PDFium is loaded with dlopen; the handle types and the entry
// points we call are declared here, each named exactly as the PDFium function it points to.

#include "motor/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Opaque handles, one pointer type per kind, as PDFium's public headers define them.
#define PLUMARA_PDFIUM_MANEJADOR(nombre) typedef struct nombre##_t__ *nombre;
PLUMARA_PDFIUM_MANEJADOR(FPDF_ACTION)
PLUMARA_PDFIUM_MANEJADOR(FPDF_ANNOTATION)
PLUMARA_PDFIUM_MANEJADOR(FPDF_ATTACHMENT)
PLUMARA_PDFIUM_MANEJADOR(FPDF_BITMAP)
PLUMARA_PDFIUM_MANEJADOR(FPDF_BOOKMARK)
PLUMARA_PDFIUM_MANEJADOR(FPDF_DEST)
PLUMARA_PDFIUM_MANEJADOR(FPDF_DOCUMENT)
PLUMARA_PDFIUM_MANEJADOR(FPDF_FONT)
PLUMARA_PDFIUM_MANEJADOR(FPDF_LINK)
PLUMARA_PDFIUM_MANEJADOR(FPDF_PAGE)
PLUMARA_PDFIUM_MANEJADOR(FPDF_PAGEOBJECT)
PLUMARA_PDFIUM_MANEJADOR(FPDF_SIGNATURE)
PLUMARA_PDFIUM_MANEJADOR(FPDF_TEXTPAGE)
#undef PLUMARA_PDFIUM_MANEJADOR

typedef void *FPDF_FORMHANDLE;
typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char *FPDF_BYTESTRING;
typedef const unsigned short *FPDF_WIDESTRING;

struct FS_RECTF {
    float left, top, right, bottom;
};
struct FS_SIZEF {
    float width, height;
};
struct FS_MATRIX {
    float a, b, c, d, e, f;
};
struct FS_QUADPOINTSF {
    float x1, y1, x2, y2, x3, y3, x4, y4;
};
// Asked while a page is drawn in steps: true stops the drawing until it is continued.
struct IFSDK_PAUSE {
    int version;
    FPDF_BOOL (*NeedToPauseNow)(IFSDK_PAUSE *self);
    void *user;
};
struct FPDF_FILEWRITE {
    int version;
    int (*WriteBlock)(FPDF_FILEWRITE *self, const void *data, unsigned long size);
};

// PDFium's form-fill callbacks at version 1, every one left unset and no JavaScript platform, so
// no script of a document runs; PDFium checks each callback before calling it. The tail covers the
// fields of later versions, which version 1 tells PDFium not to read.
struct FPDF_FORMFILLINFO {
    int version = 1;
    void *llamadas[15] = {};
    void *m_pJsPlatform = nullptr;
    void *reserva[32] = {};
};

// Constants of PDFium's public interface that the engine uses.
namespace pdfium_cte {
constexpr unsigned long ERR_SUCCESS = 0, ERR_UNKNOWN = 1, ERR_FILE = 2, ERR_FORMAT = 3,
                        ERR_PASSWORD = 4, ERR_SECURITY = 5, ERR_PAGE = 6;
constexpr int FPDFBitmap_Gray = 1, FPDFBitmap_BGR = 2, FPDFBitmap_BGRx = 3, FPDFBitmap_BGRA = 4;
constexpr int FPDF_ANNOT = 0x01, FPDF_LCD_TEXT = 0x02, FPDF_GRAYSCALE = 0x08, FPDF_PRINTING = 0x800,
              FPDF_RENDER_NO_SMOOTHTEXT = 0x1000, FPDF_RENDER_NO_SMOOTHIMAGE = 0x2000,
              FPDF_RENDER_NO_SMOOTHPATH = 0x4000, FPDF_REVERSE_BYTE_ORDER = 0x10;
constexpr int FPDF_FONT_TRUETYPE = 2;
constexpr int FPDF_RENDER_TOBECONTINUED = 1, FPDF_RENDER_DONE = 2, FPDF_RENDER_FAILED = 3;
constexpr int FORMTYPE_NONE = 0, FORMTYPE_ACRO_FORM = 1, FORMTYPE_XFA_FULL = 2,
              FORMTYPE_XFA_FOREGROUND = 3;
constexpr FPDF_DWORD FPDF_INCREMENTAL = 1, FPDF_NO_INCREMENTAL = 2, FPDF_REMOVE_SECURITY = 3;
constexpr int FPDF_PAGEOBJ_TEXT = 1, FPDF_PAGEOBJ_PATH = 2, FPDF_PAGEOBJ_IMAGE = 3,
              FPDF_PAGEOBJ_SHADING = 4, FPDF_PAGEOBJ_FORM = 5;
constexpr unsigned long PDFACTION_UNSUPPORTED = 0, PDFACTION_GOTO = 1, PDFACTION_REMOTEGOTO = 2,
                        PDFACTION_URI = 3, PDFACTION_LAUNCH = 4, PDFACTION_EMBEDDEDGOTO = 5;
} // namespace pdfium_cte

// Every entry point the engine calls: X(name, return type, (parameters)).
#define PLUMARA_PDFIUM_FUNCIONES(X)                                                                \
    X(FPDF_InitLibrary, void, ())                                                                  \
    X(FPDF_GetLastError, unsigned long, ())                                                        \
    X(FPDF_LoadMemDocument64, FPDF_DOCUMENT,                                                       \
      (const void *datos, size_t tamano, FPDF_BYTESTRING contrasena))                              \
    X(FPDF_CreateNewDocument, FPDF_DOCUMENT, ())                                                   \
    X(FPDF_CloseDocument, void, (FPDF_DOCUMENT doc))                                               \
    X(FPDF_GetPageCount, int, (FPDF_DOCUMENT doc))                                                 \
    X(FPDF_GetPageLabel, unsigned long,                                                            \
      (FPDF_DOCUMENT doc, int indice, void *memoria, unsigned long largo))                         \
    X(FPDF_GetPageSizeByIndexF, FPDF_BOOL, (FPDF_DOCUMENT doc, int indice, FS_SIZEF *tamano))      \
    X(FPDF_SaveAsCopy, FPDF_BOOL, (FPDF_DOCUMENT doc, FPDF_FILEWRITE * escritor, FPDF_DWORD modo)) \
    X(FPDF_ImportPages, FPDF_BOOL,                                                                 \
      (FPDF_DOCUMENT destino, FPDF_DOCUMENT origen, FPDF_BYTESTRING rango, int indice))            \
    X(FPDF_ImportPagesByIndex, FPDF_BOOL,                                                          \
      (FPDF_DOCUMENT destino, FPDF_DOCUMENT origen, const int *indices, unsigned long cuenta,      \
       int indice))                                                                                \
    X(FPDF_ImportNPagesToOne, FPDF_DOCUMENT,                                                       \
      (FPDF_DOCUMENT origen, float ancho, float alto, size_t columnas, size_t filas))              \
    X(FPDF_LoadPage, FPDF_PAGE, (FPDF_DOCUMENT doc, int indice))                                   \
    X(FPDF_ClosePage, void, (FPDF_PAGE pagina))                                                    \
    X(FPDF_GetPageWidthF, float, (FPDF_PAGE pagina))                                               \
    X(FPDF_GetPageHeightF, float, (FPDF_PAGE pagina))                                              \
    X(FPDFPage_GetRotation, int, (FPDF_PAGE pagina))                                               \
    X(FPDFPage_GetMediaBox, FPDF_BOOL,                                                             \
      (FPDF_PAGE pagina, float *izq, float *abajo, float *der, float *arriba))                     \
    X(FPDFPage_New, FPDF_PAGE, (FPDF_DOCUMENT doc, int indice, double ancho, double alto))         \
    X(FPDFPage_Delete, void, (FPDF_DOCUMENT doc, int indice))                                      \
    X(FPDFPageObj_NewImageObj, FPDF_PAGEOBJECT, (FPDF_DOCUMENT doc))                               \
    X(FPDFPageObj_Destroy, void, (FPDF_PAGEOBJECT objeto))                                         \
    X(FPDFPageObj_SetMatrix, FPDF_BOOL, (FPDF_PAGEOBJECT objeto, const FS_MATRIX *matriz))         \
    X(FPDFImageObj_SetBitmap, FPDF_BOOL,                                                           \
      (FPDF_PAGE * paginas, int cuenta, FPDF_PAGEOBJECT imagen, FPDF_BITMAP mapa))                 \
    X(FPDFPage_InsertObject, void, (FPDF_PAGE pagina, FPDF_PAGEOBJECT objeto))                     \
    X(FPDFPage_GenerateContent, FPDF_BOOL, (FPDF_PAGE pagina))                                     \
    X(FPDF_PageToDevice, FPDF_BOOL,                                                                \
      (FPDF_PAGE pagina, int x0, int y0, int ancho, int alto, int giro, double px, double py,      \
       int *dx, int *dy))                                                                          \
    X(FPDF_DeviceToPage, FPDF_BOOL,                                                                \
      (FPDF_PAGE pagina, int x0, int y0, int ancho, int alto, int giro, int dx, int dy,            \
       double *px, double *py))                                                                    \
    X(FPDFBitmap_CreateEx, FPDF_BITMAP,                                                            \
      (int ancho, int alto, int formato, void *memoria, int paso))                                 \
    X(FPDFBitmap_Destroy, void, (FPDF_BITMAP mapa))                                                \
    X(FPDFBitmap_FillRect, FPDF_BOOL,                                                              \
      (FPDF_BITMAP mapa, int x, int y, int ancho, int alto, FPDF_DWORD color))                     \
    X(FPDFBitmap_GetBuffer, void *, (FPDF_BITMAP mapa))                                            \
    X(FPDFBitmap_GetStride, int, (FPDF_BITMAP mapa))                                               \
    X(FPDF_RenderPageBitmap, void,                                                                 \
      (FPDF_BITMAP mapa, FPDF_PAGE pagina, int x0, int y0, int ancho, int alto, int giro,          \
       int opciones))                                                                              \
    X(FPDF_RenderPageBitmap_Start, int,                                                            \
      (FPDF_BITMAP mapa, FPDF_PAGE pagina, int x0, int y0, int ancho, int alto, int giro,          \
       int opciones, IFSDK_PAUSE *pausa))                                                          \
    X(FPDF_RenderPage_Continue, int, (FPDF_PAGE pagina, IFSDK_PAUSE * pausa))                      \
    X(FPDF_RenderPage_Close, void, (FPDF_PAGE pagina))                                             \
    X(FPDF_RenderPageBitmapWithMatrix, void,                                                       \
      (FPDF_BITMAP mapa, FPDF_PAGE pagina, const FS_MATRIX *matriz, const FS_RECTF *recorte,       \
       int opciones))                                                                              \
    X(FPDFText_LoadPage, FPDF_TEXTPAGE, (FPDF_PAGE pagina))                                        \
    X(FPDFText_ClosePage, void, (FPDF_TEXTPAGE texto))                                             \
    X(FPDFText_CountChars, int, (FPDF_TEXTPAGE texto))                                             \
    X(FPDFText_GetUnicode, unsigned int, (FPDF_TEXTPAGE texto, int indice))                        \
    X(FPDFText_IsGenerated, int, (FPDF_TEXTPAGE texto, int indice))                                \
    X(FPDFText_GetTextObject, FPDF_PAGEOBJECT, (FPDF_TEXTPAGE texto, int indice))                  \
    X(FPDFText_GetCharOrigin, FPDF_BOOL, (FPDF_TEXTPAGE texto, int indice, double *x, double *y))  \
    X(FPDFText_GetCharAngle, float, (FPDF_TEXTPAGE texto, int indice))                             \
    X(FPDFText_GetLooseCharBox, FPDF_BOOL, (FPDF_TEXTPAGE texto, int indice, FS_RECTF *caja))      \
    X(FPDFText_GetCharBox, FPDF_BOOL,                                                              \
      (FPDF_TEXTPAGE texto, int indice, double *izquierda, double *derecha, double *abajo,         \
       double *arriba))                                                                            \
    X(FPDFText_GetText, int,                                                                       \
      (FPDF_TEXTPAGE texto, int inicio, int cuenta, unsigned short *resultado))                    \
    X(FPDFPage_GetAnnotCount, int, (FPDF_PAGE pagina))                                             \
    X(FPDFPage_GetAnnot, FPDF_ANNOTATION, (FPDF_PAGE pagina, int indice))                          \
    X(FPDFPage_CloseAnnot, void, (FPDF_ANNOTATION anotacion))                                      \
    X(FPDFAnnot_GetSubtype, int, (FPDF_ANNOTATION anotacion))                                      \
    X(FPDFAnnot_GetRect, FPDF_BOOL, (FPDF_ANNOTATION anotacion, FS_RECTF * caja))                  \
    X(FPDFAnnot_HasKey, FPDF_BOOL, (FPDF_ANNOTATION anotacion, FPDF_BYTESTRING clave))             \
    X(FPDFAnnot_GetStringValue, unsigned long,                                                     \
      (FPDF_ANNOTATION anotacion, FPDF_BYTESTRING clave, unsigned short *valor,                    \
       unsigned long largo))                                                                       \
    X(FPDFAnnot_SetStringValue, FPDF_BOOL,                                                         \
      (FPDF_ANNOTATION anotacion, FPDF_BYTESTRING clave, FPDF_WIDESTRING valor))                   \
    X(FPDFPage_CountObjects, int, (FPDF_PAGE pagina))                                              \
    X(FPDFPage_GetObject, FPDF_PAGEOBJECT, (FPDF_PAGE pagina, int indice))                         \
    X(FPDFPageObj_GetType, int, (FPDF_PAGEOBJECT objeto))                                          \
    X(FPDFFormObj_CountObjects, int, (FPDF_PAGEOBJECT forma))                                      \
    X(FPDFFormObj_GetObject, FPDF_PAGEOBJECT, (FPDF_PAGEOBJECT forma, unsigned long indice))       \
    X(FPDFFormObj_RemoveObject, FPDF_BOOL, (FPDF_PAGEOBJECT forma, FPDF_PAGEOBJECT objeto))        \
    X(FPDFPage_Flatten, int, (FPDF_PAGE pagina, int uso))                                          \
    X(FPDFPageObj_GetMatrix, FPDF_BOOL, (FPDF_PAGEOBJECT objeto, FS_MATRIX * matriz))              \
    X(FPDFPageObj_GetRotatedBounds, FPDF_BOOL, (FPDF_PAGEOBJECT objeto, FS_QUADPOINTSF * cuadro))  \
    X(FPDFPageObj_SetFillColor, FPDF_BOOL,                                                         \
      (FPDF_PAGEOBJECT objeto, unsigned int r, unsigned int g, unsigned int b, unsigned int a))    \
    X(FPDFPageObj_GetFillColor, FPDF_BOOL,                                                         \
      (FPDF_PAGEOBJECT objeto, unsigned int *r, unsigned int *g, unsigned int *b,                  \
       unsigned int *a))                                                                           \
    X(FPDFTextObj_GetText, unsigned long,                                                          \
      (FPDF_PAGEOBJECT objeto, FPDF_TEXTPAGE texto, unsigned short *memoria, unsigned long largo)) \
    X(FPDFTextObj_GetFont, FPDF_FONT, (FPDF_PAGEOBJECT objeto))                                    \
    X(FPDFFont_GetGlyphWidth, FPDF_BOOL,                                                           \
      (FPDF_FONT fuente, uint32_t caracter, float tamano, float *ancho))                           \
    X(FPDFTextObj_GetFontSize, FPDF_BOOL, (FPDF_PAGEOBJECT objeto, float *tamano))                 \
    X(FPDFFont_GetBaseFontName, size_t, (FPDF_FONT fuente, char *memoria, size_t largo))           \
    X(FPDFFont_GetWeight, int, (FPDF_FONT fuente))                                                 \
    X(FPDFFont_GetFlags, int, (FPDF_FONT fuente))                                                  \
    X(FPDFBookmark_GetFirstChild, FPDF_BOOKMARK, (FPDF_DOCUMENT doc, FPDF_BOOKMARK marcador))      \
    X(FPDFBookmark_GetNextSibling, FPDF_BOOKMARK, (FPDF_DOCUMENT doc, FPDF_BOOKMARK marcador))     \
    X(FPDFBookmark_GetTitle, unsigned long,                                                        \
      (FPDF_BOOKMARK marcador, void *memoria, unsigned long largo))                                \
    X(FPDFBookmark_GetDest, FPDF_DEST, (FPDF_DOCUMENT doc, FPDF_BOOKMARK marcador))                \
    X(FPDFBookmark_GetAction, FPDF_ACTION, (FPDF_BOOKMARK marcador))                               \
    X(FPDFAction_GetType, unsigned long, (FPDF_ACTION accion))                                     \
    X(FPDFAction_GetDest, FPDF_DEST, (FPDF_DOCUMENT doc, FPDF_ACTION accion))                      \
    X(FPDFDest_GetDestPageIndex, int, (FPDF_DOCUMENT doc, FPDF_DEST destino))                      \
    X(FPDF_GetSignatureCount, int, (FPDF_DOCUMENT doc))                                            \
    X(FPDF_GetSignatureObject, FPDF_SIGNATURE, (FPDF_DOCUMENT doc, int indice))                    \
    X(FPDFSignatureObj_GetContents, unsigned long,                                                 \
      (FPDF_SIGNATURE firma, void *memoria, unsigned long largo))                                  \
    X(FPDFSignatureObj_GetReason, unsigned long,                                                   \
      (FPDF_SIGNATURE firma, void *memoria, unsigned long largo))                                  \
    X(FPDFSignatureObj_GetTime, unsigned long,                                                     \
      (FPDF_SIGNATURE firma, char *memoria, unsigned long largo))                                  \
    X(FPDFText_LoadFont, FPDF_FONT,                                                                \
      (FPDF_DOCUMENT doc, const uint8_t *datos, uint32_t tamano, int tipo, FPDF_BOOL cid))         \
    X(FPDFFont_Close, void, (FPDF_FONT fuente))                                                    \
    X(FPDFFont_GetIsEmbedded, int, (FPDF_FONT fuente))                                             \
    X(FPDFPageObj_CreateTextObj, FPDF_PAGEOBJECT,                                                  \
      (FPDF_DOCUMENT doc, FPDF_FONT fuente, float tamano))                                         \
    X(FPDFText_SetText, FPDF_BOOL, (FPDF_PAGEOBJECT objeto, FPDF_WIDESTRING texto))                \
    X(FPDFText_SetCharcodes, FPDF_BOOL,                                                            \
      (FPDF_PAGEOBJECT objeto, const uint32_t *codigos, size_t cuantos))                           \
    X(FPDFPageObj_Transform, void,                                                                 \
      (FPDF_PAGEOBJECT objeto, double a, double b, double c, double d, double e, double f))        \
    X(FPDFText_LoadStandardFont, FPDF_FONT, (FPDF_DOCUMENT doc, FPDF_BYTESTRING nombre))           \
    X(FPDFPageObj_GetBounds, FPDF_BOOL,                                                            \
      (FPDF_PAGEOBJECT objeto, float *izquierda, float *abajo, float *derecha, float *arriba))     \
    X(FPDFPath_GetDrawMode, FPDF_BOOL, (FPDF_PAGEOBJECT objeto, int *relleno, FPDF_BOOL *trazo))   \
    X(FPDFPath_CountSegments, int, (FPDF_PAGEOBJECT objeto))                                       \
    X(FPDFPageObj_GetStrokeColor, FPDF_BOOL,                                                       \
      (FPDF_PAGEOBJECT objeto, unsigned int *r, unsigned int *g, unsigned int *b,                  \
       unsigned int *a))                                                                           \
    X(FPDFTextObj_GetTextRenderMode, int, (FPDF_PAGEOBJECT objeto))                                \
    X(FPDFImageObj_GetImageFilterCount, int, (FPDF_PAGEOBJECT objeto))                             \
    X(FPDFImageObj_GetImageFilter, unsigned long,                                                  \
      (FPDF_PAGEOBJECT objeto, int indice, void *memoria, unsigned long largo))                    \
    X(FPDFImageObj_GetImageDataRaw, unsigned long,                                                 \
      (FPDF_PAGEOBJECT objeto, void *memoria, unsigned long largo))                                \
    X(FPDFImageObj_GetImagePixelSize, FPDF_BOOL,                                                   \
      (FPDF_PAGEOBJECT objeto, unsigned int *ancho, unsigned int *alto))                           \
    X(FPDFImageObj_GetRenderedBitmap, FPDF_BITMAP,                                                 \
      (FPDF_DOCUMENT doc, FPDF_PAGE pagina, FPDF_PAGEOBJECT objeto))                               \
    X(FPDFImageObj_GetBitmap, FPDF_BITMAP, (FPDF_PAGEOBJECT objeto))                               \
    X(FPDFBitmap_GetWidth, int, (FPDF_BITMAP mapa))                                                \
    X(FPDFBitmap_GetHeight, int, (FPDF_BITMAP mapa))                                               \
    X(FPDFBitmap_GetFormat, int, (FPDF_BITMAP mapa))                                               \
    X(FPDFPage_RemoveObject, FPDF_BOOL, (FPDF_PAGE pagina, FPDF_PAGEOBJECT objeto))                \
    X(FPDF_GetMetaText, unsigned long,                                                             \
      (FPDF_DOCUMENT doc, FPDF_BYTESTRING etiqueta, void *memoria, unsigned long largo))           \
    X(FPDF_GetFormType, int, (FPDF_DOCUMENT doc))                                                  \
    X(FPDFDOC_InitFormFillEnvironment, FPDF_FORMHANDLE,                                            \
      (FPDF_DOCUMENT doc, FPDF_FORMFILLINFO * info))                                               \
    X(FPDFDOC_ExitFormFillEnvironment, void, (FPDF_FORMHANDLE formulario))                         \
    X(FORM_OnAfterLoadPage, void, (FPDF_PAGE pagina, FPDF_FORMHANDLE formulario))                  \
    X(FORM_OnBeforeClosePage, void, (FPDF_PAGE pagina, FPDF_FORMHANDLE formulario))                \
    X(FPDF_FFLDraw, void,                                                                          \
      (FPDF_FORMHANDLE formulario, FPDF_BITMAP mapa, FPDF_PAGE pagina, int x0, int y0, int ancho,  \
       int alto, int giro, int opciones))

namespace plumara_core {

namespace guardia {
class Analisis;
}

// One entry point: every call takes the binding's process-wide lock. The lock is recursive
// because PDFium calls back into us (FPDF_FILEWRITE while saving) and a callback may call again.
template <class F> class Llamada;
template <class R, class... A> class Llamada<R(A...)> {
public:
    R operator()(A... a) const {
        std::lock_guard<std::recursive_mutex> l(*cerrojo_);
        return funcion_(a...);
    }
    // The same under a lock the caller holds already (`Pdfium::bloquear`), for loops of
    // thousands of calls; any other lock is taken as usual.
    R con(const std::unique_lock<std::recursive_mutex> &tomado, A... a) const {
        if (tomado.mutex() != cerrojo_ || !tomado.owns_lock())
            return (*this)(a...);
        return funcion_(a...);
    }

private:
    friend class Pdfium;
    R (*funcion_)(A...) = nullptr;
    std::recursive_mutex *cerrojo_ = nullptr;
};

class Pdfium {
public:
#define PLUMARA_MIEMBRO(nombre, ret, params) Llamada<ret params> nombre;
    PLUMARA_PDFIUM_FUNCIONES(PLUMARA_MIEMBRO)
#undef PLUMARA_MIEMBRO

    // Opens the library at `ruta` and resolves every entry point; throws the loader's error.
    explicit Pdfium(const std::string &ruta);
    ~Pdfium();
    Pdfium(const Pdfium &) = delete;
    Pdfium &operator=(const Pdfium &) = delete;

    // Holds the binding's lock across several calls (a call and its FPDF_GetLastError).
    std::unique_lock<std::recursive_mutex> bloquear() const {
        return std::unique_lock<std::recursive_mutex>(cerrojo_);
    }

private:
    void *biblioteca_ = nullptr;
    mutable std::recursive_mutex cerrojo_;
};

// The process-wide binding, loaded and initialised on the first successful call; a failed load
// is not remembered, so a later call tries again.
const Pdfium &pdfium();

namespace detalle {
// How many times FPDF_InitLibrary has run in this process.
int inicializaciones_pdfium();
} // namespace detalle

// A PDFium refusal, with FPDF_GetLastError's code (ERR_PASSWORD for a missing or wrong password).
class ErrorPdfium : public Error {
public:
    explicit ErrorPdfium(unsigned long codigo);
    unsigned long codigo_pdfium() const { return codigo_; }

private:
    unsigned long codigo_;
};

// Owners of PDFium handles. Each deleter holds the binding, so no owner needs a global.
struct CerrarDocumentoPdfium {
    const Pdfium *api;
    void operator()(FPDF_DOCUMENT d) const noexcept { api->FPDF_CloseDocument(d); }
};
// A page loaded under a document's form-fill environment leaves it before it closes.
struct CerrarPaginaPdfium {
    const Pdfium *api;
    FPDF_FORMHANDLE formulario = nullptr;
    // The document's page analysis and the page's place, for the checks before drawing.
    std::shared_ptr<guardia::Analisis> guardia = nullptr;
    int indice = -1, paginas = 0;
    void operator()(FPDF_PAGE p) const noexcept {
        if (formulario)
            api->FORM_OnBeforeClosePage(p, formulario);
        api->FPDF_ClosePage(p);
    }
};
struct SalirFormularioPdfium {
    const Pdfium *api;
    void operator()(void *f) const noexcept { api->FPDFDOC_ExitFormFillEnvironment(f); }
};
struct CerrarTextoPdfium {
    const Pdfium *api;
    void operator()(FPDF_TEXTPAGE t) const noexcept { api->FPDFText_ClosePage(t); }
};
struct DestruirMapaPdfium {
    const Pdfium *api;
    void operator()(FPDF_BITMAP b) const noexcept { api->FPDFBitmap_Destroy(b); }
};
struct CerrarFuentePdfium {
    const Pdfium *api;
    void operator()(FPDF_FONT f) const noexcept { api->FPDFFont_Close(f); }
};
// Only for objects that belong to no page: a page destroys its own.
struct DestruirObjetoPdfium {
    const Pdfium *api;
    void operator()(FPDF_PAGEOBJECT o) const noexcept { api->FPDFPageObj_Destroy(o); }
};
using PaginaPdfium = std::unique_ptr<std::remove_pointer_t<FPDF_PAGE>, CerrarPaginaPdfium>;
using FuentePdfium = std::unique_ptr<std::remove_pointer_t<FPDF_FONT>, CerrarFuentePdfium>;
using ObjetoPdfium = std::unique_ptr<std::remove_pointer_t<FPDF_PAGEOBJECT>, DestruirObjetoPdfium>;
using TextoPdfium = std::unique_ptr<std::remove_pointer_t<FPDF_TEXTPAGE>, CerrarTextoPdfium>;
using MapaPdfium = std::unique_ptr<std::remove_pointer_t<FPDF_BITMAP>, DestruirMapaPdfium>;

// An open PDFium document together with the bytes it reads from: PDFium does not copy them.
class DocumentoPdfium {
public:
    // Opens `bytes`; throws ErrorPdfium when PDFium refuses them.
    static DocumentoPdfium abrir(const Pdfium &api,
                                 std::shared_ptr<const std::vector<uint8_t>> bytes,
                                 const std::optional<std::string> &contrasena = std::nullopt);
    // A new, empty document.
    static DocumentoPdfium nuevo(const Pdfium &api);
    // Takes over a document that PDFium made itself (it reads from no bytes of ours).
    static DocumentoPdfium adoptar(const Pdfium &api, FPDF_DOCUMENT d);

    DocumentoPdfium(DocumentoPdfium &&) noexcept = default;
    // The old form-fill environment is left before the old document closes.
    DocumentoPdfium &operator=(DocumentoPdfium &&o) noexcept;
    ~DocumentoPdfium();

    FPDF_DOCUMENT get() const { return doc_.get(); }
    const Pdfium &api() const { return *doc_.get_deleter().api; }
    int paginas() const;

    // The document saved whole (FPDF_SaveAsCopy without incremental update).
    std::vector<uint8_t> guardar() const;

    // Sets up the document's one form-fill environment, so that page images show form fields
    // (pages loaded afterwards join it). Does nothing when PDFium refuses or it exists already.
    void iniciar_formularios();
    FPDF_FORMHANDLE formulario() const { return formulario_.get(); }
    // FPDF_GetFormType: pdfium_cte::FORMTYPE_*.
    int tipo_formulario() const;

    // Throws "la página {n} no se puede dibujar: …" when loading page `indice` would make PDFium
    // parse or draw without end (guardia.h). Call before FPDF_LoadPage.
    void comprobar_pagina(int indice) const;

private:
    friend PaginaPdfium cargar_pagina(const DocumentoPdfium &doc, uint32_t indice,
                                      bool con_formularios);
    DocumentoPdfium(std::shared_ptr<const std::vector<uint8_t>> bytes,
                    std::unique_ptr<std::remove_pointer_t<FPDF_DOCUMENT>, CerrarDocumentoPdfium> d);
    // Declared first so that it outlives the document that reads from it.
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::unique_ptr<std::remove_pointer_t<FPDF_DOCUMENT>, CerrarDocumentoPdfium> doc_;
    std::shared_ptr<guardia::Analisis> guardia_;
    // PDFium keeps a pointer to the callbacks for as long as the environment lives.
    std::unique_ptr<FPDF_FORMFILLINFO> info_;
    // Declared after the document: destroyed (the environment left) before it closes.
    std::unique_ptr<void, SalirFormularioPdfium> formulario_{nullptr, SalirFormularioPdfium{}};
};

// Throws "la página {n} no se puede dibujar: …" when drawing the page would make PDFium repeat a
// pattern's cell past any real page (guardia.h). Call before drawing a page loaded by
// cargar_pagina.
void comprobar_dibujo(const PaginaPdfium &pagina);

// Page `indice` (0-based). An index past the end throws "la página {} no existe (el documento
// tiene {})", counted from 1; a page PDFium cannot load throws PDFium's error. Without
// `con_formularios` the page stays out of the form environment, which would load every annotation
// of the page and make appearances for them: enough for its size and view mapping.
PaginaPdfium cargar_pagina(const DocumentoPdfium &doc, uint32_t indice,
                           bool con_formularios = true);

// The two-step text call of PDFium: `llamada(memoria, bytes)` answers the size it needs in bytes,
// UTF-16LE with a terminator. Returns the text as UTF-8, without the terminator.
template <class F> std::string texto_utf16(F llamada);
std::string utf16le_con_terminador_a_utf8(const std::vector<unsigned char> &memoria,
                                          unsigned long usados);

template <class F> std::string texto_utf16(F llamada) {
    unsigned long necesarios = llamada(nullptr, 0ul);
    if (necesarios <= 2)
        return {};
    std::vector<unsigned char> memoria(necesarios);
    unsigned long usados = llamada(memoria.data(), necesarios);
    return utf16le_con_terminador_a_utf8(memoria, usados);
}

} // namespace plumara_core
