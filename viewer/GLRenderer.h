// GLRenderer: the one object through which every GL draw of the 3D view
// passes.
//
// It caches GL enable state and the enabled vertex-attribute arrays (a
// request that matches the cache makes no GL call), sets the arrays of a mesh
// from the GPU buffers it uploaded (or from client memory when an upload
// failed), uploads mesh arrays and material images and remembers every GL
// name it created, holds the camera matrices, the node transform and the
// material colours that the programs read as uniforms, selects the programs
// (viewer/Shaders.h) and draws meshes, edges, points and boxes.
//
// The view controller embeds one renderer and hands it to its listener (the
// scene view) in every draw call. Everything here runs on the GUI thread with
// the view's GL context current and the engine lock held, so the mesh arrays
// it reads are stable.
//
// Upload policy: a mesh array goes to a buffer once and again only when the
// mesh's change record says it changed (MeshBase::isGeometryCurrent and its
// normal and UV twins); index arrays are read from client memory. A failed
// upload switches the rest of the frame, and that mesh for good, to client
// arrays: the picture stays complete, only slower.
//
// GL needs: a 4.1 context of the compatibility profile (client-side arrays
// without a vertex-array object, GL_TEXTURE_2D enables, wide lines).
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "viewer/ViewFlags.h"

class MeshBase;
class Material;
class ImageData;

// One mesh to draw: the whole mesh (faceSet -1) or one face set, with the
// material to draw it in (may be null).
struct DrawItem {
    MeshBase* mesh = nullptr;
    const Material* material = nullptr;
    std::int32_t faceSet = -1;
};

// The GLSL programs of the view, in the order frame setup builds them.
enum ProgramKind : int {
    SmoothLitProgram = 0,   // lit, per-vertex normals; lit points
    FlatLitProgram,         // lit, one normal per triangle (geometry stage)
    SmoothTexturedProgram,  // textured, per-vertex normals
    FlatTexturedProgram,    // textured, one normal per triangle
    DirtyProgram,           // lit, low-curvature regions marked
    ColorProgram,           // one colour: lines, points, overlays
    PickProgram,            // integer ids for the picking pass
    ProgramKindCount,
    NoProgram = -1,
};

// The per-draw values of a lit or textured program.
struct DrawRecord {
    float eyePosition[3] = {0.0f, 0.0f, 0.0f};
    float specularIntensity = 0.6f;
    float specularPower = 2.0f;
    GLint texture = -1;  // GL texture name, -1 none
    GLint textureUnit = 0;
};

// The eleven lighting uniforms of the lit and textured programs.
enum LightingUniform : int {
    UniformWVP = 0,            // "gWVP"
    UniformWorld,              // "gWorld" (the model-view matrix: lighting is in eye space)
    UniformLightDirection,     // "lightDirection"
    UniformDiffuse,            // "diffColor"
    UniformSpecular,           // "specColor"
    UniformAmbient,            // "ambColor"
    UniformBack,               // "backColor"
    UniformEyePosition,        // "gEyeWorldPos"
    UniformSpecularIntensity,  // "gMatSpecularIntensity"
    UniformSpecularPower,      // "gSpecularPower"
    UniformSampler,            // "gSampler"
    kLightingUniformCount,
};

// Bits of GLRenderer::stateBits.
namespace state_bits {
inline constexpr std::uint32_t Texturing = 0x1;
inline constexpr std::uint32_t PositionArray = 0x2;
inline constexpr std::uint32_t NormalArray = 0x4;
inline constexpr std::uint32_t TexCoordArray = 0x8;
inline constexpr std::uint32_t Blending = 0x200;
inline constexpr std::uint32_t DepthTest = 0x400;
inline constexpr std::uint32_t DepthWrites = 0x800;
inline constexpr std::uint32_t FaceCulling = 0x1000;
inline constexpr std::uint32_t FlatShadeModel = 0x2000;
inline constexpr std::uint32_t ValueArray = 0x8000;
}  // namespace state_bits

// The GL enums of the mesh type codes (MeshBase::positionType, indexType,
// primitiveType); 0 (GL_NONE / GL_POINTS) for a code outside the tables.
GLenum glComponentType(std::int32_t code);
GLenum glIndexType(std::int32_t code);
GLenum glPrimitiveType(std::int32_t code);
// Bytes of one component of a GL component type (4 for GL_FLOAT, 8 for
// GL_DOUBLE, 1 for GL_BYTE, ...), 0 for others.
std::uint32_t glComponentSize(GLenum type);

// The texture a material is drawn with: its diffuse map, else its ambient
// map; null when it has neither.
ImageData* textureImageOf(const Material* material);

class GLRenderer {
public:
    GLRenderer();
    GLRenderer(const GLRenderer&) = delete;
    GLRenderer& operator=(const GLRenderer&) = delete;

    // ---- vertex arrays -------------------------------------------------------------
    // Location of each array: 0 position, 1 normal, 2 texture coordinate,
    // 3 per-vertex value. buffer -1: data is a client address; otherwise the
    // array is read from that buffer (offset 0) unless the frame fell back to
    // client arrays. A setter called again with the same client pointer makes
    // no GL call.
    void setPositionArray(GLint components, GLenum type, GLsizei stride, const void* data, GLint buffer);
    void setNormalArray(GLint components, GLenum type, GLsizei stride, const void* data, GLint buffer);
    void setTexCoordArray(GLint components, GLenum type, GLsizei stride, const void* data, GLint buffer);
    void setValueArray(GLenum type, GLsizei stride, const void* data);
    void disableNormalArray();
    void disableTexCoordArray();
    void disableValueArray();
    void unbindArrayBuffer();
    // The positions of a compact mesh with vertices; normals and texture
    // coordinates off.
    void bindPositionsOnly(MeshBase& mesh);

    // ---- state cache ------------------------------------------------------------------
    void setBlending(bool on);
    void setDepthTest(bool on);
    void setDepthWrites(bool on);
    void setFaceCulling(bool on);
    void setFlatShadeModel(bool on);
    // Fixed-function 2D texturing marked off (glDisable when it was on).
    void disableTexturing();
    // Issues every cached enable to GL again (frame setup: another user of
    // the context may have changed them).
    void reassertState();

    // ---- GL names and uploads ---------------------------------------------------------
    GLuint newBuffer();
    GLuint newTexture();
    // Upload a mesh array when it changed since its last upload (see the
    // header comment); nothing for a mesh on client arrays or without that
    // array.
    void uploadPositions(MeshBase& mesh);
    void uploadNormals(MeshBase& mesh);
    void uploadUVs(MeshBase& mesh);
    // Four bytes a pixel: blue, green, red, alpha; bottom row first.
    void uploadTexture(GLuint id, GLsizei width, GLsizei height, const void* pixels);
    // Deletes every texture and buffer the renderer created, then resetState.
    void deleteResources();
    // Forgets every GL name without deleting it (the context that held them
    // is gone); the programs too.
    void forgetResources();

    // ---- matrices -----------------------------------------------------------------------
    // The camera's matrices (column-major 4 x 4).
    void setMatrices(const float* view, const float* projection, const float* modelViewProjection);
    // The transform of the node being drawn (null: none); recomputes the
    // model-view and model-view-projection and uploads them.
    void setModelTransform(const float* matrix);
    void applyMatrices();
    void resetProgram();

    // ---- colours and materials ------------------------------------------------------
    void setAlternateColor(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    void setBackColor(const float rgb[3]);
    // Applies material when it differs from the current one.
    void setMaterial(const Material* material);
    void applyMaterial(const Material* material);
    void setDiffuse(float r, float g, float b, float a);
    void setAmbient(float r, float g, float b);
    void setSpecular(float r, float g, float b);

    // ---- programs (viewer/Shaders.cpp) ------------------------------------------------
    void useSmoothLitProgram(const DrawRecord& record) { useLitProgram(SmoothLitProgram, record); }
    void useFlatLitProgram(const DrawRecord& record) { useLitProgram(FlatLitProgram, record); }
    void useSmoothTexturedProgram(const DrawRecord& record) { useLitProgram(SmoothTexturedProgram, record); }
    void useFlatTexturedProgram(const DrawRecord& record) { useLitProgram(FlatTexturedProgram, record); }
    void useDirtyProgram(const DrawRecord& record) { useLitProgram(DirtyProgram, record); }
    void useLitProgram(ProgramKind kind, const DrawRecord& record);
    // The colour program with rgb (and alpha); matrix (may be null) replaces
    // the model-view-projection.
    void useColorProgram(const float rgb[3], const float* matrix = nullptr);
    void setColorUniform(const float rgb[3]);
    void uploadLightDirection();
    void uploadColors();
    void usePickProgram();
    void setPickType(std::uint32_t type);
    void setPickObjectId(std::uint32_t id);
    void uploadPickMatrix();

    // ---- drawing ----------------------------------------------------------------------
    // One item lit or textured, with the node's world matrix (null: identity).
    void drawMesh(const DrawItem& item, const float* transform);
    // The indexed triangles of a mesh or of one face set (-1: all) with
    // positions, normals and (when texturing) texture coordinates.
    void drawElements(MeshBase& mesh, std::int32_t faceSet);
    // The same triangles with positions only.
    void drawEdges(MeshBase& mesh, std::int32_t faceSet);
    // The vertices of a mesh as points; usedOnly draws the mesh's used-vertex
    // list when it has one.
    void drawVertexPoints(const DrawItem& item, bool withNormals, bool usedOnly);
    // The twelve edges of an axis-aligned box (as four line loops).
    void drawBoxOutline(const float min[3], const float max[3]);

    // ---- state ------------------------------------------------------------------------
    // Back to the state every pass starts from (arrays off, no program, no
    // material, pending GL errors collected).
    void resetState();

    bool isTexturing() const { return (stateBits & state_bits::Texturing) != 0; }
    bool hasFlag(std::uint32_t flag) const { return (viewFlags & flag) != 0; }
    // Collects pending GL errors into pendingErrors (glGetError until clear).
    void collectErrors();
    // The mesh is drawn from client memory for good (an upload of it failed).
    bool isClientArrayMesh(const MeshBase& mesh) const;

    // ---- fields -------------------------------------------------------------------------
    GLuint positionLocation = 0;
    GLuint normalLocation = 1;
    GLuint texCoordLocation = 2;
    GLuint valueLocation = 3;
    std::uint32_t viewFlags = view_flags::Defaults;
    bool clientArrays = false;
    std::uint32_t stateBits = state_bits::DepthTest | state_bits::DepthWrites;
    std::vector<GLint> textures;  // -1: free slot
    std::vector<GLint> buffers;   // -1: free slot
    const void* positionData = nullptr;
    const void* normalData = nullptr;
    const void* texCoordData = nullptr;
    const void* valueData = nullptr;
    float polygonOffsetUnit = 30000.0f;
    float backTint[3] = {80.0f / 255.0f, 255.0f / 255.0f, 192.0f / 255.0f};
    float ambient[3] = {0.0f, 0.0f, 0.0f};
    float diffuse[3] = {0.0f, 0.0f, 0.0f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    RenderMode renderMode = RenderMode::Full;
    const float* nodeTransform = nullptr;
    float view[16];
    float projection[16];
    float modelView[16];
    float modelViewProjection[16];
    float pickMatrix[16];
    GLint pickTypeLocation = -1;
    GLint objectIdLocation = -1;
    GLint colorLocation = -1;
    GLuint programs[ProgramKindCount] = {0, 0, 0, 0, 0, 0, 0};
    GLint uniformLocations[ProgramKindCount][kLightingUniformCount];
    ProgramKind currentProgram = NoProgram;
    float lightDirection[3] = {0.19245009f, -0.19245009f, -0.96225045f};
    const Material* currentMaterial = nullptr;
    float alpha = 1.0f;
    std::uint8_t alphaByte = 255;
    bool texturesInvalid = false;

    // Bytes handed to glBufferData and glTexImage2D since construction (the
    // upload cost of a move is the difference across it).
    std::uint64_t uploadedBytes = 0;
    // Bytes of vertex indices drawn from client memory since construction
    // (the driver copies them at every draw).
    std::uint64_t drawnIndexBytes = 0;
    // GL errors seen since the owner last took them: one bit per error code
    // GL_INVALID_ENUM (bit 0) to GL_CONTEXT_LOST (bit 7); bit 8 any other.
    std::uint32_t pendingErrors = 0;
    // Meshes whose upload failed: drawn from client memory from then on.
    // Emptied with the GL names (deleteResources), since the meshes go with
    // the model.
    std::unordered_set<const MeshBase*> clientArrayMeshes;

private:
    void setArray(std::uint32_t bit, GLuint location, const void*& cache, GLint components, GLenum type, GLsizei stride,
                  const void* data, GLint buffer);
    // Ends a failed upload: client arrays for the rest of the frame and for
    // the mesh, its buffers emptied.
    void fallBackToClientArrays(MeshBase& mesh);
    void uploadArray(MeshBase& mesh, int slot, const void* data, std::uint64_t bytes);
    void setCapability(std::uint32_t bit, GLenum capability, bool on);
    void noteError(GLenum error);
    // drawElements (withAttributes) and drawEdges (positions only).
    void drawTriangles(MeshBase& mesh, std::int32_t faceSet, bool withAttributes);
};
