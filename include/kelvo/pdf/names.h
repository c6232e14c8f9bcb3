/* The built-in PDF names: constants that cost no allocation and compare with ==. */
#ifndef KELVO_PDF_NAMES_H
#define KELVO_PDF_NAMES_H

#include "kelvo/pdf/types.h"

/*
 * Every built-in name, in byte-wise order: N(text) where the text is an identifier, else T(identifier, "text").
 */
/* clang-format off */
#define PDF_BUILT_IN_NAMES(N, T) \
    N(3D) N(A) N(A85) N(AA) N(AESV2) N(AESV3) N(AHx) N(AP) N(AS) N(ASCII85Decode) N(ASCIIHexDecode) N(AcroForm) \
    T(Adobe_PPKLite, "Adobe.PPKLite") N(All) N(AllOff) N(AllOn) N(Alpha) N(Alternate) N(Annot) N(Annots) N(AnyOff) \
    N(Approved) N(ArtBox) N(AsIs) N(Ascent) N(B) N(BBox) N(BC) N(BE) N(BG) N(BM) N(BPC) N(BS) N(Background) \
    N(BaseEncoding) N(BaseFont) N(BaseState) N(BitsPerComponent) N(BitsPerCoordinate) N(BitsPerFlag) \
    N(BitsPerSample) N(BlackIs1) N(BlackPoint) N(BleedBox) N(Blinds) N(Border) N(Bounds) N(Box) N(Bt) N(Btn) N(Butt) \
    N(ByteRange) N(C) N(C0) N(C1) N(CA) N(CCF) N(CCITTFaxDecode) N(CF) N(CFM) N(CI) N(CIDFontType0) N(CIDFontType0C) \
    N(CIDFontType2) N(CIDSystemInfo) N(CIDToGIDMap) N(CMYK) N(CS) N(CalCMYK) N(CalGray) N(CalRGB) N(CapHeight) \
    N(Caret) N(Catalog) N(Ch) N(CharProcs) N(Circle) N(ClosedArrow) N(Collection) N(ColorSpace) N(ColorTransform) \
    N(Colorants) N(Colors) N(Columns) N(Confidential) N(Configs) N(Contents) N(Coords) N(Count) N(Cover) \
    N(CreationDate) N(Creator) N(CropBox) N(Crypt) N(D) N(DA) N(DC) N(DCT) N(DCTDecode) N(DL) N(DOS) N(DP) N(DR) \
    N(DS) N(DV) N(DW) N(DW2) N(DamagedRowsBeforeError) N(Decode) N(DecodeParms) N(Default) N(DefaultCMYK) \
    N(DefaultGray) N(DefaultRGB) N(Departmental) N(Desc) N(DescendantFonts) N(Descent) N(Design) N(Dest) \
    N(DestOutputProfile) N(Dests) N(DeviceCMYK) N(DeviceGray) N(DeviceN) N(DeviceRGB) N(Di) N(Diamond) \
    N(Differences) N(Dissolve) N(Dm) N(Domain) N(Draft) N(Dur) N(E) N(EF) N(EarlyChange) N(EmbeddedFiles) N(Encode) \
    N(EncodedByteAlign) N(Encoding) N(Encrypt) N(EncryptMetadata) N(EndOfBlock) N(EndOfLine) N(Exclude) \
    N(Experimental) N(Expired) N(ExtGState) N(Extend) N(F) N(FL) N(FRM) N(FS) N(FT) N(Fade) N(Ff) N(Fields) \
    N(FileAttachment) N(Filespec) N(Filter) N(Final) N(First) N(FirstChar) N(FirstPage) N(Fit) N(FitB) N(FitBH) \
    N(FitBV) N(FitH) N(FitR) N(FitV) N(Fl) N(Flags) N(FlateDecode) N(Fly) N(Font) N(FontBBox) N(FontDescriptor) \
    N(FontFile) N(FontFile2) N(FontFile3) N(FontMatrix) N(FontName) N(ForComment) N(ForPublicRelease) N(Form) \
    N(FormType) N(FreeText) N(Function) N(FunctionType) N(Functions) N(G) N(Gamma) N(Glitter) N(GoTo) N(GoToR) \
    N(Group) N(H) N(Height) N(Helv) N(Highlight) N(I) N(IC) N(ICCBased) N(ID) N(IM) N(IRT) N(Identity) \
    T(Identity_H, "Identity-H") T(Identity_V, "Identity-V") N(Image) N(ImageMask) N(Index) N(Indexed) N(Info) N(Ink) \
    N(InkList) N(Intent) N(Interpolate) N(IsMap) N(ItalicAngle) N(JBIG2Decode) N(JBIG2Globals) N(JPXDecode) N(JS) \
    N(JavaScript) N(K) N(Kids) N(L) N(LC) N(LE) N(LJ) N(LW) N(LZ) N(LZW) N(LZWDecode) N(Lab) N(Last) N(LastChar) \
    N(LastPage) N(Launch) N(Length) N(Length1) N(Length2) N(Length3) N(Limits) N(Line) N(Linearized) N(Link) \
    N(Locked) N(Luminosity) N(M) N(MK) N(ML) N(MMType1) N(Mac) N(Mask) N(Matrix) N(Matte) N(MaxLen) N(MediaBox) \
    N(Metadata) N(MissingWidth) N(ModDate) N(Movie) N(Multiply) N(N) N(Name) N(Named) N(Names) N(NewWindow) N(Next) \
    N(NextPage) N(None) N(Normal) N(NotApproved) N(NotForPublicRelease) N(O) N(OC) N(OCG) N(OCGs) N(OCMD) \
    N(OCProperties) N(OE) N(OFF) N(ON) N(OP) N(OPM) N(ObjStm) N(Of) N(Off) N(Open) N(OpenArrow) N(OpenType) N(Opt) \
    N(Order) N(Ordering) N(Outlines) N(OutputIntents) N(P) N(PDF) N(PS) N(Page) N(PageMode) N(Pages) N(PaintType) \
    N(Params) N(Parent) N(Pattern) N(PatternType) N(PolyLine) N(Polygon) N(Popup) N(Predictor) N(Prev) N(PrevPage) \
    N(Print) N(PrinterMark) N(ProcSet) N(Producer) N(Properties) N(Push) N(Q) N(QuadPoints) N(R) N(RBGroups) N(RC) \
    N(RClosedArrow) N(RGB) N(RI) N(RL) N(ROpenArrow) N(Range) N(Rect) N(Ref) N(Registry) N(ResetForm) N(Resources) \
    N(Root) N(Rotate) N(Rows) N(RunLengthDecode) N(S) N(SMask) N(SMaskInData) N(Schema) N(Screen) N(Separation) \
    N(Shading) N(ShadingType) N(Si) N(Sig) N(SigFlags) N(Size) N(Slash) N(Sold) N(Sound) N(Split) N(Square) \
    N(Squiggly) N(Stamp) N(Standard) N(StdCF) N(StemV) N(StmF) N(StrF) N(StrikeOut) N(SubFilter) N(Subtype) \
    N(Subtype2) N(Supplement) N(Symb) N(T) N(TR) N(TR2) N(Text) N(TilingType) N(Times) N(Title) N(ToUnicode) \
    N(TopSecret) N(Trans) N(Transparency) N(TrapNet) N(TrimBox) N(TrueType) N(Tx) N(Type) N(Type0) N(Type1) \
    N(Type1C) N(Type3) N(U) N(UE) N(UF) N(URI) N(URL) N(Unchanged) N(Uncover) N(Underline) N(Unix) N(Usage) \
    N(UseBlackPtComp) N(UseCMap) N(UseOutlines) N(UserUnit) N(V) N(V2) N(VE) N(Version) N(Vertices) \
    N(VerticesPerRow) N(View) N(W) N(W2) N(WMode) N(Watermark) N(WhitePoint) N(Widget) N(Width) N(Widths) \
    N(WinAnsiEncoding) N(Wipe) N(XHeight) N(XML) N(XObject) N(XRef) N(XRefStm) N(XStep) N(XYZ) N(YStep) N(ZaDb) \
    T(adbe_pkcs7_detached, "adbe.pkcs7.detached") N(ca) N(n0) N(n1) N(n2) N(op)
/* clang-format on */

#define PDF_ENUMERATE_NAME(text) PDF_NAME_##text,
#define PDF_ENUMERATE_SPELLED_NAME(identifier, text) PDF_NAME_##identifier,

/* The numeric values of the handles that are constants. To use one as an object, write PDF_NAME(Type). */
/* clang-format off */
typedef enum pdf_name {
    PDF_INDEX_NULL,
    PDF_INDEX_TRUE,
    PDF_INDEX_FALSE,
    PDF_BUILT_IN_NAMES(PDF_ENUMERATE_NAME, PDF_ENUMERATE_SPELLED_NAME)
    PDF_OBJ_STATIC_END
} pdf_name;
/* clang-format on */

#undef PDF_ENUMERATE_NAME
#undef PDF_ENUMERATE_SPELLED_NAME

/* The handle of a built-in name. It needs no keeping or dropping, and pdf_new_name gives the same one for its text. */
#define PDF_NAME(text) ((pdf_obj *)(uintptr_t)PDF_NAME_##text)

/* The null object, which is the null pointer; it also ends the key lists of pdf_dict_getl and pdf_dict_putl. */
#define PDF_OBJ_NULL ((pdf_obj *)(uintptr_t)PDF_INDEX_NULL)
#define PDF_OBJ_TRUE ((pdf_obj *)(uintptr_t)PDF_INDEX_TRUE)
#define PDF_OBJ_FALSE ((pdf_obj *)(uintptr_t)PDF_INDEX_FALSE)

#endif
