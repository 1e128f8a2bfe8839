// GLRenderer: state cache, vertex arrays, uploads, GL names, matrices and
// materials. Program selection lives in Shaders.cpp, drawing in
// GLRendererDraw.cpp.
#include "viewer/GLRenderer.h"

#include <cmath>
#include <cstring>

#include "model/Material.h"
#include "model/Mesh.h"
#include "viewer/MatrixMath.h"

namespace {

// The mesh's three buffer slots.
constexpr int kPositionSlot = 0;
constexpr int kNormalSlot = 1;
constexpr int kUVSlot = 2;

}  // namespace

// The range test covers negative codes too: 4 gives GL_FLOAT, while -1 and 6 give GL_NONE, for
// which glComponentSize answers 0.
GLenum glComponentType(std::int32_t code)
{
    static constexpr GLenum table[] = {GL_NONE, GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
    return code >= 0 && code < 6 ? table[code] : GL_NONE;
}

GLenum glIndexType(std::int32_t code)
{
    static constexpr GLenum table[] = {GL_NONE, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT};
    return code >= 0 && code < 4 ? table[code] : GL_NONE;
}

// Codes 0 and 1 both give GL_POINTS, so every later entry sits one place further on than a plain
// list would have it: a triangle list is code 7.
GLenum glPrimitiveType(std::int32_t code)
{
    static constexpr GLenum table[] = {GL_POINTS, GL_POINTS,         GL_LINE_STRIP,   GL_LINE_LOOP,
                                       GL_LINES,  GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_TRIANGLES};
    return code >= 0 && code < 8 ? table[code] : GL_POINTS;
}

std::uint32_t glComponentSize(GLenum type)
{
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT: return 4;
    case GL_DOUBLE: return 8;
    default: return 0;
    }
}

ImageData* textureImageOf(const Material* material)
{
    if (material == nullptr)
        return nullptr;
    // The ambient map is looked at only when the diffuse pointer is null. A diffuse map without
    // pixels is still chosen, and applyMaterial then draws untextured.
    return material->diffuseMap != nullptr ? material->diffuseMap : material->ambientMap;
}

GLRenderer::GLRenderer()
{
    // The header gives these five matrices no initial values; identity keeps a product taken
    // before the first setMatrices well defined.
    identityMatrix(view);
    identityMatrix(projection);
    identityMatrix(modelView);
    identityMatrix(modelViewProjection);
    identityMatrix(pickMatrix);
    // -1 is GL's own answer for a uniform a program does not have, and applyMatrices skips such
    // locations, so a row not yet filled causes no upload.
    for (auto& locations : uniformLocations)
        for (GLint& l : locations)
            l = -1;
}

// ---- errors ---------------------------------------------------------------------------

void GLRenderer::noteError(GLenum error)
{
    // The codes run from 0x0500 to 0x0507 without a gap, so the subtraction gives bits 0 to 7:
    // GL_OUT_OF_MEMORY, 0x0505, sets bit 5. Bits are only added here, so repeats of one error
    // merge.
    if (error >= GL_INVALID_ENUM && error <= GL_CONTEXT_LOST)
        pendingErrors |= 1u << (error - GL_INVALID_ENUM);
    else
        pendingErrors |= 1u << 8;
}

void GLRenderer::collectErrors()
{
    // A lost context answers GL_CONTEXT_LOST for ever: stop after a few.
    for (int i = 0; i < 16; ++i) {
        // One call returns and clears one recorded error, and several can be pending, hence the
        // loop until GL_NO_ERROR.
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR)
            return;
        noteError(e);
    }
}

// ---- state cache -------------------------------------------------------------------------

void GLRenderer::setCapability(std::uint32_t bit, GLenum capability, bool on)
{
    // The cached bit stands in for GL's own state, so the two must change together. A glEnable
    // made past this method leaves the cache wrong until reassertState runs.
    if (((stateBits & bit) != 0) == on)
        return;
    stateBits = on ? (stateBits | bit) : (stateBits & ~bit);
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void GLRenderer::setBlending(bool on) { setCapability(state_bits::Blending, GL_BLEND, on); }

void GLRenderer::setDepthTest(bool on) { setCapability(state_bits::DepthTest, GL_DEPTH_TEST, on); }

// The depth mask is not a glEnable capability, so this repeats the cache test of setCapability
// around a different GL call; setFlatShadeModel does the same for the shade model.
void GLRenderer::setDepthWrites(bool on)
{
    if (((stateBits & state_bits::DepthWrites) != 0) == on)
        return;
    stateBits = on ? (stateBits | state_bits::DepthWrites) : (stateBits & ~state_bits::DepthWrites);
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void GLRenderer::setFaceCulling(bool on) { setCapability(state_bits::FaceCulling, GL_CULL_FACE, on); }

void GLRenderer::setFlatShadeModel(bool on)
{
    if (((stateBits & state_bits::FlatShadeModel) != 0) == on)
        return;
    stateBits = on ? (stateBits | state_bits::FlatShadeModel) : (stateBits & ~state_bits::FlatShadeModel);
    glShadeModel(on ? GL_FLAT : GL_SMOOTH);
}

void GLRenderer::disableTexturing()
{
    if (stateBits & state_bits::Texturing) {
        stateBits &= ~state_bits::Texturing;
        glDisable(GL_TEXTURE_2D);
    }
}

void GLRenderer::reassertState()
{
    // Goes straight to GL, because the setters return early when the cached bit already matches
    // the request, which is just the case to be repaired here. The vertex array bits are not
    // replayed.
    auto apply = [this](std::uint32_t bit, GLenum capability) {
        if (stateBits & bit)
            glEnable(capability);
        else
            glDisable(capability);
    };
    apply(state_bits::Blending, GL_BLEND);
    apply(state_bits::DepthTest, GL_DEPTH_TEST);
    glDepthMask((stateBits & state_bits::DepthWrites) ? GL_TRUE : GL_FALSE);
    apply(state_bits::FaceCulling, GL_CULL_FACE);
    apply(state_bits::Texturing, GL_TEXTURE_2D);
    glShadeModel((stateBits & state_bits::FlatShadeModel) ? GL_FLAT : GL_SMOOTH);
}

// ---- vertex arrays -----------------------------------------------------------------------

void GLRenderer::setArray(std::uint32_t bit, GLuint location, const void*& cache, GLint components, GLenum type,
                          GLsizei stride, const void* data, GLint buffer)
{
    // The cache key is the enable bit and the data address; type, stride and buffer are not
    // compared. To have an array specified again at the same address, clear the bit, as the
    // disable methods do, or the cached pointer, as fallBackToClientArrays does.
    if ((stateBits & bit) && data == cache)
        return;
    stateBits |= bit;
    cache = data;
    glEnableVertexAttribArray(location);
    // While a buffer is bound, GL reads the last argument as an offset into it, so nullptr means
    // its start; with buffer 0 bound it is a client address. In the buffer case data serves only
    // as the cache key.
    if (!clientArrays && buffer != -1) {
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
        glVertexAttribPointer(location, components, type, GL_FALSE, stride, nullptr);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(location, components, type, GL_FALSE, stride, data);
    }
}

void GLRenderer::setPositionArray(GLint components, GLenum type, GLsizei stride, const void* data, GLint buffer)
{
    setArray(state_bits::PositionArray, positionLocation, positionData, components, type, stride, data, buffer);
}

void GLRenderer::setNormalArray(GLint components, GLenum type, GLsizei stride, const void* data, GLint buffer)
{
    setArray(state_bits::NormalArray, normalLocation, normalData, components, type, stride, data, buffer);
}

void GLRenderer::setTexCoordArray(GLint components, GLenum type, GLsizei stride, const void* data, GLint buffer)
{
    // Done before the cache test, so the attribute is enabled even when setArray returns early.
    glEnableVertexAttribArray(texCoordLocation);
    setArray(state_bits::TexCoordArray, texCoordLocation, texCoordData, components, type, stride, data, buffer);
}

void GLRenderer::setValueArray(GLenum type, GLsizei stride, const void* data)
{
    // Values are read from client memory, one component a vertex: the -1 below sends setArray down
    // that path. The unbind takes place even when the cached pointer matches.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    setArray(state_bits::ValueArray, valueLocation, valueData, 1, type, stride, data, -1);
}

void GLRenderer::disableNormalArray()
{
    // Unlike the two methods below, this makes the GL call without looking at the bit. Clearing
    // the bit makes the next setNormalArray specify the array again, even for the same pointer.
    glDisableVertexAttribArray(normalLocation);
    stateBits &= ~state_bits::NormalArray;
}

void GLRenderer::disableTexCoordArray()
{
    if (stateBits & state_bits::TexCoordArray) {
        stateBits &= ~state_bits::TexCoordArray;
        glDisableVertexAttribArray(texCoordLocation);
    }
}

void GLRenderer::disableValueArray()
{
    if (stateBits & state_bits::ValueArray) {
        stateBits &= ~state_bits::ValueArray;
        glDisableVertexAttribArray(valueLocation);
    }
}

void GLRenderer::unbindArrayBuffer() { glBindBuffer(GL_ARRAY_BUFFER, 0); }

void GLRenderer::bindPositionsOnly(MeshBase& mesh)
{
    // On this early return the arrays of the previous draw stay enabled and unchanged.
    if (!mesh.isCompact() || mesh.vertexCount() == 0)
        return;
    setPositionArray(3, glComponentType(mesh.positionType), 0, mesh.positionData(), mesh.geometryBufferId());
    disableNormalArray();
    disableTexCoordArray();
}

// ---- GL names and uploads ------------------------------------------------------------------

GLuint GLRenderer::newBuffer()
{
    GLuint id = 0;
    glGenBuffers(1, &id);
    // Recording the name lets deleteResources find it. A freed slot is reused before the list
    // grows: {5, -1, 7} with new name 9 becomes {5, 9, 7}.
    for (GLint& slot : buffers) {
        if (slot == -1) {
            slot = GLint(id);
            return id;
        }
    }
    buffers.push_back(GLint(id));
    return id;
}

GLuint GLRenderer::newTexture()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    // Same slot reuse as in newBuffer, on the texture list.
    for (GLint& slot : textures) {
        if (slot == -1) {
            slot = GLint(id);
            return id;
        }
    }
    textures.push_back(GLint(id));
    return id;
}

void GLRenderer::fallBackToClientArrays(MeshBase& mesh)
{
    // Sends setArray down the client path for every mesh until resetState clears it. The entry in
    // clientArrayMeshes, made below, lasts longer: until the GL names are deleted or forgotten.
    clientArrays = true;
    for (std::int32_t& id : mesh.bufferIds) {
        if (id != -1) {
            glBindBuffer(GL_ARRAY_BUFFER, GLuint(id));
            // A store of zero bytes gives up the buffer's memory but not its name, which stays in
            // buffers for deleteResources.
            glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
        }
        id = -1;
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The next setter call specifies each array again, now from client
    // memory, so that no attribute keeps reading an emptied buffer.
    positionData = nullptr;
    normalData = nullptr;
    texCoordData = nullptr;
    clientArrayMeshes.insert(&mesh);
}

void GLRenderer::uploadArray(MeshBase& mesh, int slot, const void* data, std::uint64_t bytes)
{
    // An error of an earlier call is not this upload's failure.
    collectErrors();
    // A slot that already has a buffer keeps its name, and glBufferData then replaces the whole
    // contents.
    if (mesh.bufferIds[slot] == -1)
        mesh.bufferIds[slot] = std::int32_t(newBuffer());
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(mesh.bufferIds[slot]));
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    // Counted before the error test, so a refused upload is included.
    uploadedBytes += bytes;
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        noteError(error);
        fallBackToClientArrays(mesh);
        return;
    }
    // Reached only when GL took the data. The mark lets the upload methods return early until the
    // mesh changes; after a failure it is not set, and clientArrayMeshes stops further attempts
    // instead.
    if (slot == kPositionSlot)
        mesh.markGeometryCurrent();
    else if (slot == kNormalSlot)
        mesh.markNormalsCurrent();
    else
        mesh.markUVsCurrent();
}

void GLRenderer::uploadPositions(MeshBase& mesh)
{
    if (mesh.isGeometryCurrent() || isClientArrayMesh(mesh))
        return;
    // Three components a vertex: 1,000 GL_FLOAT vertices give 3 * 1,000 * 4 = 12,000 bytes. The
    // leading 3ull makes the product 64 bits wide, so a large mesh does not wrap it.
    const std::uint64_t bytes = 3ull * mesh.vertexCount() * glComponentSize(glComponentType(mesh.positionType));
    uploadArray(mesh, kPositionSlot, mesh.positionData(), bytes);
}

void GLRenderer::uploadNormals(MeshBase& mesh)
{
    // Three reasons to do nothing: no normals, normals already in their buffer, or a mesh drawn
    // from client memory.
    if (!mesh.hasVertexNormals() || mesh.normalsState() || isClientArrayMesh(mesh))
        return;
    const std::uint64_t bytes = 3ull * mesh.vertexCount() * mesh.vertexNormalComponentSize();
    uploadArray(mesh, kNormalSlot, mesh.vertexNormalData(), bytes);
}

void GLRenderer::uploadUVs(MeshBase& mesh)
{
    if (!mesh.hasVertexUVs() || mesh.uvState() || isClientArrayMesh(mesh))
        return;
    // Two components of four bytes each, so 1,000 vertices take 8,000 bytes.
    const std::uint64_t bytes = 2ull * mesh.vertexCount() * 4u;
    uploadArray(mesh, kUVSlot, mesh.vertexUVData(), bytes);
}

bool GLRenderer::isClientArrayMesh(const MeshBase& mesh) const { return clientArrayMeshes.count(&mesh) != 0; }

void GLRenderer::uploadTexture(GLuint id, GLsizei width, GLsizei height, const void* pixels)
{
    // Unit 0 stays active with this texture bound on return.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL's default minifying filter reads mipmaps, and only level 0 is supplied below; without
    // this line the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Rows of four-byte pixels are multiples of 4 at any width, so this alignment expects no
    // padding between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    uploadedBytes += 4ull * std::uint64_t(width) * std::uint64_t(height);
}

void GLRenderer::deleteResources()
{
    texturesInvalid = false;
    for (GLint& id : textures) {
        if (id != -1) {
            const GLuint name = GLuint(id);
            glDeleteTextures(1, &name);
            id = -1;
        }
    }
    textures.clear();
    for (GLint& id : buffers) {
        if (id != -1) {
            const GLuint name = GLuint(id);
            glDeleteBuffers(1, &name);
            id = -1;
        }
    }
    buffers.clear();
    // The set is keyed by address, so an entry left behind could match a later mesh allocated at
    // the same place.
    clientArrayMeshes.clear();
    // Must follow the deletions: it drops the cached array pointers, without which a setter given
    // an old address would return early and specify nothing. Programs are kept.
    resetState();
}

// Makes no GL call, since the names mean nothing in another context; only the records are put back
// to their starting values.
void GLRenderer::forgetResources()
{
    textures.clear();
    buffers.clear();
    clientArrayMeshes.clear();
    // 0 stands for a program that is not built, and applyMatrices uploads nothing to it.
    for (GLuint& p : programs)
        p = 0;
    currentProgram = NoProgram;
    currentMaterial = nullptr;
    positionData = normalData = texCoordData = valueData = nullptr;
    // A new GL context starts with depth testing off while this says on, so reassertState has to
    // run before cache and GL agree.
    stateBits = state_bits::DepthTest | state_bits::DepthWrites;
    pickTypeLocation = objectIdLocation = colorLocation = -1;
    for (auto& locations : uniformLocations)
        for (GLint& l : locations)
            l = -1;
}

// ---- matrices ------------------------------------------------------------------------------

void GLRenderer::setMatrices(const float* viewMatrix, const float* projectionMatrix, const float* mvp)
{
    // Copies only: modelView is not recomputed and no uniform is sent. setModelTransform,
    // resetProgram and resetState derive modelView from view afterwards.
    std::memcpy(view, viewMatrix, sizeof view);
    std::memcpy(projection, projectionMatrix, sizeof projection);
    std::memcpy(modelViewProjection, mvp, sizeof modelViewProjection);
}

void GLRenderer::setModelTransform(const float* matrix)
{
    // Only the pointer is stored, and the products are taken now, so a matrix changed later has no
    // effect on them until this is called again.
    nodeTransform = matrix;
    if (matrix != nullptr)
        multiplyMatrices(modelView, view, matrix);
    else
        std::memcpy(modelView, view, sizeof modelView);
    // Needs the modelView just computed, and replaces the product that setMatrices was given.
    multiplyMatrices(modelViewProjection, projection, modelView);
    applyMatrices();
}

void GLRenderer::applyMatrices()
{
    // NoProgram is -1, so it has to be tested before it can index programs.
    if (currentProgram == NoProgram || programs[currentProgram] == 0)
        return;
    // The upload calls below take the program by name, so they do not depend on which one
    // glUseProgram bound.
    const GLuint program = programs[currentProgram];
    const GLint wvp = uniformLocations[currentProgram][UniformWVP];
    if (currentProgram == PickProgram) {
        if (wvp != -1) {
            // The pick matrix goes into a local copy, so the stored modelViewProjection remains
            // that of the camera and node. Picking ends here without a world matrix.
            float m[16];
            multiplyMatrices(m, pickMatrix, modelViewProjection);
            glProgramUniformMatrix4fv(program, wvp, 1, GL_FALSE, m);
        }
        return;
    }
    if (wvp != -1)
        glProgramUniformMatrix4fv(program, wvp, 1, GL_FALSE, modelViewProjection);
    const GLint world = uniformLocations[currentProgram][UniformWorld];
    if (world != -1)
        glProgramUniformMatrix4fv(program, world, 1, GL_FALSE, modelView);
}

void GLRenderer::resetProgram()
{
    glUseProgram(0);
    currentProgram = NoProgram;
    // Drops the last node's transform, so that the matrices are the camera's alone again and do
    // not carry over into the next draw.
    nodeTransform = nullptr;
    std::memcpy(modelView, view, sizeof modelView);
    multiplyMatrices(modelViewProjection, projection, view);
}

// ---- colours and materials --------------------------------------------------------------------

void GLRenderer::setAlternateColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Bytes are scaled to 0 to 1, so 51 gives 0.2, and the colour is always opaque. Only the
    // fields change; no uniform is sent here.
    alpha = 1.0f;
    alphaByte = 255;
    diffuse[0] = float(r) / 255.0f;
    diffuse[1] = float(g) / 255.0f;
    diffuse[2] = float(b) / 255.0f;
}

void GLRenderer::setBackColor(const float rgb[3])
{
    for (int i = 0; i < 3; ++i)
        backTint[i] = rgb[i];
}

void GLRenderer::setMaterial(const Material* material)
{
    // Compared by address: a material edited in place is not noticed, and needs applyMaterial or a
    // resetState before it.
    if (material == currentMaterial)
        return;
    currentMaterial = material;
    applyMaterial(material);
}

void GLRenderer::applyMaterial(const Material* material)
{
    float opacity = material != nullptr ? material->dissolve : 1.0f;
    // NaN compares unequal to 1, so without this test such a material would be treated as
    // translucent.
    if (std::isnan(opacity))
        opacity = 1.0f;
    const bool translucent = opacity != 1.0f;
    setBlending(translucent);
    // A translucent surface that wrote depth would hide whatever is drawn behind it later. Opacity
    // 0.5 turns blending on and depth writes off; exactly 1 does the reverse.
    setDepthWrites(!translucent);

    ImageData* image = textureImageOf(material);
    if ((viewFlags & view_flags::ShowTexture) && image != nullptr && image->hasPixels()) {
        // The programs sample the texture; the bit only tells the draws to
        // pass texture coordinates.
        stateBits |= state_bits::Texturing;
        // -1 marks an image not uploaded yet. The handle is kept on the image, so materials that
        // share it share one texture and one upload.
        if (image->textureHandle == -1) {
            const GLuint id = newTexture();
            image->textureHandle = std::int32_t(id);
            uploadTexture(id, image->loadedWidth, image->loadedHeight, image->pixels.items);
        }
    } else {
        disableTexturing();
    }

    if (material != nullptr && material->diffuse != nullptr)
        setDiffuse(material->diffuse[0], material->diffuse[1], material->diffuse[2], opacity);
    else
        setDiffuse(0.6f, 0.6f, 0.6f, 1.0f);
    // With lighting off, ambient and specular keep the values of an earlier material.
    if (!(viewFlags & view_flags::UseLighting))
        return;
    if (material != nullptr && material->ambient != nullptr)
        setAmbient(material->ambient[0], material->ambient[1], material->ambient[2]);
    else
        setAmbient(0.2f, 0.2f, 0.2f);
    if (material != nullptr && material->specular != nullptr)
        setSpecular(material->specular[0], material->specular[1], material->specular[2]);
    else
        setSpecular(0.0f, 0.0f, 0.0f);
}

void GLRenderer::setDiffuse(float r, float g, float b, float a)
{
    alpha = a;
    // The small addition keeps a product just under a whole number from being cut down by the
    // truncation; 0.5 gives 127 and 1 gives 255. a is expected in 0 to 1: 2 would make 510, which
    // the byte stores as 254.
    alphaByte = std::uint8_t(int(a * 255.0f + 0.00001f));
    diffuse[0] = r;
    diffuse[1] = g;
    diffuse[2] = b;
}

void GLRenderer::setAmbient(float r, float g, float b)
{
    ambient[0] = r;
    ambient[1] = g;
    ambient[2] = b;
}

void GLRenderer::setSpecular(float r, float g, float b)
{
    specular[0] = r;
    specular[1] = g;
    specular[2] = b;
}

// ---- state -----------------------------------------------------------------------------------

void GLRenderer::resetState()
{
    // Ends the frame-wide fallback. Meshes whose upload failed still draw from client memory,
    // because their buffer ids are -1.
    clientArrays = false;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    collectErrors();
    disableTexturing();
    disableTexCoordArray();
    // Positions and normals are switched off without consulting the cache, so they end up off in
    // GL whatever the bits said; the bits are then cleared to match.
    glDisableVertexAttribArray(positionLocation);
    glDisableVertexAttribArray(normalLocation);
    stateBits &= ~(state_bits::PositionArray | state_bits::NormalArray);
    disableValueArray();
    // Old addresses must not match in setArray after this.
    positionData = normalData = texCoordData = valueData = nullptr;
    collectErrors();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    currentProgram = NoProgram;
    nodeTransform = nullptr;
    std::memcpy(modelView, view, sizeof modelView);
    multiplyMatrices(modelViewProjection, projection, view);
    // Makes the next setMaterial with a non-null material apply it in full, even if it was the
    // last one used.
    currentMaterial = nullptr;
    collectErrors();
}
