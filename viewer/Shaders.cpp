// Program sources, building, and the renderer's program selection and
// uniform uploads.
#include "viewer/Shaders.h"

#include <algorithm>
#include <string>

#include "viewer/LogSink.h"
#include "viewer/MatrixMath.h"

namespace {

// ---- sources ------------------------------------------------------------------------------

// Per-vertex normal and eye-space position for the smooth programs.
const char* const kSmoothVertex = R"(#version 410
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 gWVP;
uniform mat4 gWorld;
layout(location = 0) out vec3 faceNormal;
layout(location = 1) out vec3 worldPosition;
void main()
{
    gl_Position = gWVP * vec4(position, 1.0);
    faceNormal = (gWorld * vec4(normal, 0.0)).xyz;
    worldPosition = (gWorld * vec4(position, 1.0)).xyz;
}
)";

// A normal that is zero (a point drawn without normals) lights nothing
// instead of spreading NaN through the colour.
#define QV_SAFE_NORMALIZE                           \
    "vec3 safeNormalize(vec3 v)\n"                  \
    "{\n"                                           \
    "    float len = length(v);\n"                  \
    "    return len > 0.0 ? v / len : vec3(0.0);\n" \
    "}\n"

// A fragment input pairs with the earlier stage's output by location number, not by name, so 0 and
// 1 must stay in step with the outputs of kSmoothVertex and kDirtyVertex. The shared lighting text
// reads worldPosition by name, so whatever head is put in front of it has to declare that name.
const char* const kLitFragmentHead =
    "#version 410\n"
    "layout(location = 0) in vec3 faceNormal;\n"
    "layout(location = 1) in vec3 worldPosition;\n";

// The diffuse and specular terms of every lit and textured program: d is the
// cosine between N and the reversed light; the reflection is taken about
// reflectN.
#define QV_LIGHT_TERMS                                                                           \
    "uniform vec3 lightDirection;\n"                                                             \
    "uniform vec4 diffColor;\n"                                                                  \
    "uniform vec4 specColor;\n"                                                                  \
    "uniform vec3 gEyeWorldPos;\n"                                                               \
    "uniform float gMatSpecularIntensity;\n"                                                     \
    "uniform float gSpecularPower;\n"                                                            \
    "void lightTerms(vec3 N, vec3 reflectN, out float d, out vec4 diffuse, out vec4 specular)\n" \
    "{\n"                                                                                        \
    "    vec3 L = lightDirection;\n"                                                             \
    "    d = dot(N, -L);\n"                                                                      \
    "    diffuse = vec4(0.0);\n"                                                                 \
    "    specular = vec4(0.0);\n"                                                                \
    "    if (d > 0.0) {\n"                                                                       \
    "        diffuse = diffColor * d;\n"                                                         \
    "        vec3 E = normalize(gEyeWorldPos - worldPosition);\n"                                \
    "        vec3 R = normalize(reflect(L, reflectN));\n"                                        \
    "        float s = dot(E, R);\n"                                                             \
    "        if (s > 0.0)\n"                                                                     \
    "            specular = specColor * gMatSpecularIntensity * pow(s, gSpecularPower);\n"       \
    "    }\n"                                                                                    \
    "}\n"

// Lit colour: ambient, diffuse and specular terms; a back face takes its
// light from the reversed normal, tinted by "backColor".
#define QV_LIT_BODY                                   \
    QV_LIGHT_TERMS                                    \
    "uniform vec4 ambColor;\n"                        \
    "uniform vec4 backColor;\n"                       \
    "layout(location = 0) out vec4 color;\n"          \
    "vec4 litColor(vec3 N)\n"                         \
    "{\n"                                             \
    "    float d;\n"                                  \
    "    vec4 diffuse, specular;\n"                   \
    "    lightTerms(N, N, d, diffuse, specular);\n"   \
    "    vec4 base = ambColor;\n"                     \
    "    if (!gl_FrontFacing) {\n"                    \
    "        diffuse = -diffColor * d * backColor;\n" \
    "        base = backColor;\n"                     \
    "    }\n"                                         \
    "    vec4 c = base + diffuse + specular;\n"       \
    "    c.a = diffColor.a;\n"                        \
    "    return c;\n"                                 \
    "}\n"

// GLSL wants #version ahead of other code, so the head comes first and the helpers follow before
// main. The normal is normalized again per fragment because interpolation shortens it: halfway
// between (1,0,0) and (0,1,0) it is (0.5,0.5,0), with a length of about 0.71, and the cosine would
// come out too small.
const std::string kSmoothLitFragment = std::string(kLitFragmentHead) + QV_SAFE_NORMALIZE QV_LIT_BODY
                                       "void main()\n"
                                       "{\n"
                                       "    color = litColor(safeNormalize(faceNormal));\n"
                                       "}\n";

// Flat programs: the geometry stage gives each triangle one normal from its
// three eye-space positions.
const char* const kFlatLitVertex = R"(#version 410
layout(location = 0) in vec3 position;
uniform mat4 gWVP;
uniform mat4 gWorld;
out VertexData {
    vec3 worldPosition;
} vertexOut;
void main()
{
    gl_Position = gWVP * vec4(position, 1.0);
    vertexOut.worldPosition = (gWorld * vec4(position, 1.0)).xyz;
}
)";

// The geometry stage of both flat programs; the textured one defines
// TEXTURED and passes each corner's texture coordinate on as well.
const char* const kFlatGeometryBody = R"(
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in VertexData {
    vec3 worldPosition;
#ifdef TEXTURED
    vec2 texCoord;
#endif
} vertexIn[];
layout(location = 0) out vec3 triNormal;
layout(location = 1) out vec3 worldPosition;
#ifdef TEXTURED
layout(location = 2) out vec2 texCoord;
#endif
void main()
{
    vec3 w0 = vertexIn[0].worldPosition;
    vec3 w1 = vertexIn[1].worldPosition;
    vec3 w2 = vertexIn[2].worldPosition;
    vec3 n = normalize(cross(w1 - w0, w2 - w1));
    for (int i = 0; i < 3; ++i) {
        gl_Position = gl_in[i].gl_Position;
        worldPosition = vertexIn[i].worldPosition;
#ifdef TEXTURED
        texCoord = vertexIn[i].texCoord;
#endif
        triNormal = n;
        EmitVertex();
    }
    EndPrimitive();
}
)";

// The body has no #version line, so one is put in front here. The normal follows the corner order:
// for (0,0,0), (1,0,0), (0,1,0) the edges are (1,0,0) and (-1,1,0), and their cross product is
// (0,0,1), so counter-clockwise corners give a normal towards the viewer.
const std::string kFlatLitGeometry = std::string("#version 410\n") + kFlatGeometryBody;

// triNormal is used without normalizing: the geometry stage emits the same unit vector at all
// three corners, so interpolation leaves it unchanged.
const std::string kFlatLitFragment = std::string(
    "#version 410\n"
    "precision highp float;\n"
    "layout(location = 0) in vec3 triNormal;\n"
    "layout(location = 1) in vec3 worldPosition;\n" QV_LIT_BODY
    "void main()\n"
    "{\n"
    "    color = litColor(triNormal);\n"
    "}\n");

// The normal goes through gWorld with w = 0 and the position with w = 1, so a translation of
// (5,0,0) moves worldPosition by 5 in x and leaves the normal as it was.
const char* const kSmoothTexturedVertex = R"(#version 410
precision highp float;
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 tCoord;
uniform mat4 gWVP;
uniform mat4 gWorld;
layout(location = 0) out vec3 faceNormal;
layout(location = 1) out vec3 worldPosition;
layout(location = 2) out vec2 texCoord;
void main()
{
    gl_Position = gWVP * vec4(position, 1.0);
    faceNormal = (gWorld * vec4(normal, 0.0)).xyz;
    worldPosition = (gWorld * vec4(position, 1.0)).xyz;
    texCoord = tCoord;
}
)";

// Textured colour: the texel times (0.2 + diffuse + specular), no ambient
// term and no back-face branch.
#define QV_TEXTURED_BODY                                                             \
    QV_LIGHT_TERMS                                                                   \
    "uniform sampler2D gSampler;\n"                                                  \
    "layout(location = 0) out vec4 color;\n"                                         \
    "vec4 texturedColor(vec3 N)\n"                                                   \
    "{\n"                                                                            \
    "    float d;\n"                                                                 \
    "    vec4 diffuse, specular;\n"                                                  \
    "    lightTerms(N, N, d, diffuse, specular);\n"                                  \
    "    vec4 c = texture(gSampler, texCoord) * (vec4(0.2) + diffuse + specular);\n" \
    "    return vec4(clamp(c.rgb, 0.0, 1.0), clamp(diffColor.a, 0.0, 1.0));\n"       \
    "}\n"

// The textured body reads texCoord and worldPosition by name, so both are declared ahead of it.
// With a texel of 0.5, a diffuse term of 0.6 and no specular the result is 0.5 * (0.2 + 0.6) =
// 0.4; a fragment turned away from the light keeps 0.2 of its texel, here 0.1.
const std::string kSmoothTexturedFragment = std::string(
    "#version 410\n"
    "precision highp float;\n"
    "layout(location = 0) in vec3 faceNormal;\n"
    "layout(location = 1) in vec3 worldPosition;\n"
    "layout(location = 2) in vec2 texCoord;\n" QV_SAFE_NORMALIZE QV_TEXTURED_BODY
    "void main()\n"
    "{\n"
    "    color = texturedColor(safeNormalize(faceNormal));\n"
    "}\n");

// Location 1 is left out because the geometry stage works out the normal. Texture coordinates stay
// at location 2, as in the smooth textured program, so one array setup serves both. The VertexData
// block must match the geometry stage's block member for member, or the program does not link.
const char* const kFlatTexturedVertex = R"(#version 410
precision highp float;
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 texCoord;
uniform mat4 gWVP;
uniform mat4 gWorld;
out VertexData {
    vec3 worldPosition;
    vec2 texCoord;
} vertexOut;
void main()
{
    gl_Position = gWVP * vec4(position, 1.0);
    vertexOut.worldPosition = (gWorld * vec4(position, 1.0)).xyz;
    vertexOut.texCoord = texCoord;
}
)";

// TEXTURED has to be defined after #version and before the body, whose #ifdef blocks then add the
// texture coordinate to the input block, the outputs and the copy loop.
const std::string kFlatTexturedGeometry = std::string("#version 410\n#define TEXTURED\n") + kFlatGeometryBody;

// Locations 0, 1 and 2 pair with the outputs of the geometry stage, not with those of the vertex
// stage.
const std::string kFlatTexturedFragment = std::string(
    "#version 410\n"
    "precision highp float;\n"
    "layout(location = 0) in vec3 triNormal;\n"
    "layout(location = 1) in vec3 worldPosition;\n"
    "layout(location = 2) in vec2 texCoord;\n" QV_TEXTURED_BODY
    "void main()\n"
    "{\n"
    "    color = texturedColor(triNormal);\n"
    "}\n");

// meanCurv is handed on unchanged and interpolated across the triangle, so the 0.25 test in the
// fragment stage can cut through a face: along an edge running from 0 to 1 the first quarter turns
// dark, and a value of exactly 0.25 still gets the lit colour.
const char* const kDirtyVertex = R"(#version 410
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 3) in float meanCurv;
uniform mat4 gWVP;
uniform mat4 gWorld;
layout(location = 0) out vec3 faceNormal;
layout(location = 1) out vec3 worldPosition;
layout(location = 2) out float dirty;
void main()
{
    gl_Position = gWVP * vec4(position, 1.0);
    faceNormal = (gWorld * vec4(normal, 0.0)).xyz;
    worldPosition = (gWorld * vec4(position, 1.0)).xyz;
    dirty = meanCurv;
}
)";

// Fragments whose dirtiness is below 0.25 turn dark red, scaled by the
// diffuse factor.
const std::string kDirtyFragment =
    std::string(kLitFragmentHead) + "layout(location = 2) in float dirty;\n" + QV_SAFE_NORMALIZE QV_LIGHT_TERMS R"(
uniform vec4 ambColor;
layout(location = 0) out vec4 color;
void main()
{
    float d;
    vec4 diffuse, specular;
    lightTerms(safeNormalize(faceNormal), faceNormal, d, diffuse, specular);
    color = ambColor + diffuse + specular;
    if (dirty < 0.25)
        color.rgb = vec3(0.2, 0.01, 0.01) * d;
    color.a = diffColor.a;
}
)";

// Shared by the colour and pick programs. It needs no world matrix, which is why
// buildMissingPrograms looks up just gWVP and each program's own uniforms for these two.
const char* const kPositionOnlyVertex = R"(#version 410
layout(location = 0) in vec3 position;
uniform mat4 gWVP;
void main()
{
    gl_Position = gWVP * vec4(position, 1.0);
}
)";

// The colour is written as given, without lighting; its alpha is the renderer's, put there by
// setColorUniform.
const char* const kColorFragment = R"(#version 410
uniform vec4 rendColor;
layout(location = 0) out vec4 color;
void main()
{
    color = rendColor;
}
)";

// A pick pixel holds (what was drawn, whose it is, which primitive).
const char* const kPickFragment = R"(#version 410
uniform uint gPickType;
uniform uint gObjectId;
layout(location = 0) out uvec3 color;
void main()
{
    color = uvec3(gPickType, gObjectId, uint(gl_PrimitiveID));
}
)";

#undef QV_SAFE_NORMALIZE
#undef QV_TEXTURED_BODY
#undef QV_LIT_BODY
#undef QV_LIGHT_TERMS

// Rows are indexed by ProgramKind, so their order must follow the enum. A null middle entry means
// there is no geometry stage. The c_str() pointers are taken while this table is being
// initialized, so it has to stay below the strings it points into: objects in one source file are
// constructed in order of definition.
const ProgramSources kSources[ProgramKindCount] = {
    {kSmoothVertex, nullptr, kSmoothLitFragment.c_str()},
    {kFlatLitVertex, kFlatLitGeometry.c_str(), kFlatLitFragment.c_str()},
    {kSmoothTexturedVertex, nullptr, kSmoothTexturedFragment.c_str()},
    {kFlatTexturedVertex, kFlatTexturedGeometry.c_str(), kFlatTexturedFragment.c_str()},
    {kDirtyVertex, nullptr, kDirtyFragment.c_str()},
    {kPositionOnlyVertex, nullptr, kColorFragment},
    {kPositionOnlyVertex, nullptr, kPickFragment},
};

// Entry u is the name whose location lands in uniformLocations[kind][u], so the order must match
// the Uniform constants used as indexes. Swapping two names here would send values to the wrong
// uniforms without an error if their types agree.
const char* const kLightingUniformNames[kLightingUniformCount] = {
    "gWVP",      "gWorld",       "lightDirection",        "diffColor",      "specColor", "ambColor",
    "backColor", "gEyeWorldPos", "gMatSpecularIntensity", "gSpecularPower", "gSampler",
};

// ---- building ----------------------------------------------------------------------------------

void writeLine(LogSink* log, const char* text)
{
    // A null log is allowed throughout the building code: messages are dropped and the result is
    // the same.
    if (log != nullptr)
        log->writeLine(text);
}

// The info log of a shader or program, at most 1024 bytes, as lines.
void writeInfoLog(LogSink* log, GLuint object, bool isProgram)
{
    // The size passed to GL includes the terminating zero, so at most 1023 characters of text
    // arrive and a longer log is cut off. The returned length does not count the zero.
    char text[1024] = {0};
    GLsizei length = 0;
    if (isProgram)
        glGetProgramInfoLog(object, GLsizei(sizeof text), &length, text);
    else
        glGetShaderInfoLog(object, GLsizei(sizeof text), &length, text);
    // An empty log adds nothing after the failure line the caller has already written.
    if (length <= 0)
        return;
    std::string all(text, std::size_t(length));
    std::size_t start = 0;
    // Splits at newlines and drops empty lines: "a\n\nb" is written as "a" and "b".
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        if (end > start)
            writeLine(log, all.substr(start, end - start).c_str());
        // Steps over the newline. For a last line without one, end is the text's size, so start
        // passes it and the loop ends.
        start = end + 1;
    }
}

// Compiles one stage and reports whether it worked. On failure the caller's message goes to the
// log first, then the driver's own text. The shader is not deleted here; that is left to
// buildProgram.
bool compile(GLuint shader, const char* source, const char* failure, LogSink* log)
{
    // The null length array tells GL that the source is zero-terminated.
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    writeLine(log, failure);
    writeInfoLog(log, shader, false);
    return false;
}

}  // namespace

// The kind is used as an index without a check, so it must name a real program and not NoProgram.
// The reference is to the static table and stays valid while the program runs.
const ProgramSources& programSources(ProgramKind kind) { return kSources[kind]; }

// Compiles the stages, links them and returns a program the caller owns, or 0 after deleting
// whatever was created. A null geometrySource builds a program of two stages. A GL context must be
// current on the calling thread.
GLuint buildProgram(const char* vertexSource, const char* geometrySource, const char* fragmentSource, LogSink* log)
{
    const GLuint program = glCreateProgram();
    if (program == 0) {
        writeLine(log, "OpenGL: error creating shader program");
        return 0;
    }
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    // Stays 0 when there is no geometry source; the steps below test this value to leave the stage
    // out.
    const GLuint geometry = geometrySource != nullptr ? glCreateShader(GL_GEOMETRY_SHADER) : 0;
    // Cleanup shared by the failure paths, returning 0 so that they can write "return discard()".
    // A shader that is already attached is just marked by glDeleteShader and goes away once the
    // program is deleted.
    auto discard = [&]() {
        for (GLuint s : {vertex, geometry, fragment})
            if (s != 0)
                glDeleteShader(s);
        glDeleteProgram(program);
        return GLuint(0);
    };
    // Checked after all the creation calls, so that discard can release those that succeeded. A
    // geometry value of 0 is an error just when a geometry source was given.
    if (vertex == 0 || fragment == 0 || (geometrySource != nullptr && geometry == 0)) {
        writeLine(log, geometrySource != nullptr ? "OpenGL: error creating vertex, geometry or fragment shader"
                                                 : "OpenGL: error creating vertex or fragment shader");
        return discard();
    }
    if (!compile(vertex, vertexSource, "OpenGL: error compiling vertex shader", log))
        return discard();
    glAttachShader(program, vertex);
    if (geometry != 0) {
        if (!compile(geometry, geometrySource, "OpenGL: error compiling geometry shader", log))
            return discard();
        glAttachShader(program, geometry);
    }
    if (!compile(fragment, fragmentSource, "OpenGL: error compiling fragment shader", log))
        return discard();
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        writeLine(log, "OpenGL: error linking shader program");
        writeInfoLog(log, program, true);
        return discard();
    }
    // Validation tests the program against the GL state of this moment, which may differ from the
    // state at draw time. A failure is therefore logged and the program is still returned, unlike
    // a compile or link failure.
    glValidateProgram(program);
    glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
    if (status != GL_TRUE) {
        writeLine(log, "OpenGL: shader program validation failed");
        writeInfoLog(log, program, true);
    }
    // The program keeps the shaders it links.
    for (GLuint s : {vertex, geometry, fragment})
        if (s != 0)
            glDeleteShader(s);
    return program;
}

// Fills the empty slots of renderer.programs and looks up their uniforms. Slots already filled are
// skipped, so repeated calls are cheap; a kind that fails to build keeps 0, is tried again on the
// next call, and meanwhile the methods below skip its uploads.
void buildMissingPrograms(GLRenderer& renderer, LogSink* log)
{
    for (int k = 0; k < ProgramKindCount; ++k) {
        if (renderer.programs[k] != 0)
            continue;
        const ProgramSources& sources = kSources[k];
        const GLuint program = buildProgram(sources.vertex, sources.geometry, sources.fragment, log);
        if (program == 0)
            continue;
        renderer.programs[k] = program;
        GLint* locations = renderer.uniformLocations[k];
        // -1 is GL's value for no such uniform. Clearing the whole row matters for the colour and
        // pick programs, which fill in a single entry: uploadColors then finds -1 for its four
        // colours and sends nothing.
        for (int u = 0; u < kLightingUniformCount; ++u)
            locations[u] = -1;
        if (k == ColorProgram) {
            locations[UniformWVP] = glGetUniformLocation(program, "gWVP");
            renderer.colorLocation = glGetUniformLocation(program, "rendColor");
        } else if (k == PickProgram) {
            locations[UniformWVP] = glGetUniformLocation(program, "gWVP");
            renderer.pickTypeLocation = glGetUniformLocation(program, "gPickType");
            renderer.objectIdLocation = glGetUniformLocation(program, "gObjectId");
        } else {
            // Names a program does not use come back as -1, for example gSampler in the lit
            // programs or ambColor in the textured ones, so one table of names serves all these
            // kinds.
            for (int u = 0; u < kLightingUniformCount; ++u)
                locations[u] = glGetUniformLocation(program, kLightingUniformNames[u]);
        }
    }
}

// ---- renderer: program selection and uniforms ---------------------------------------------

void GLRenderer::useLitProgram(ProgramKind kind, const DrawRecord& record)
{
    // Set before the uploads below, since uploadLightDirection and uploadColors take their target
    // from currentProgram. It is set even if the program was not built; those methods test for 0
    // themselves.
    currentProgram = kind;
    const GLuint program = programs[kind];
    if (program == 0)
        return;
    glUseProgram(program);
    // Enable what the kind reads; the array setters re-specify what a draw
    // needs.
    switch (kind) {
    // The locations enabled in these cases have to agree with the layout numbers in the vertex
    // sources: 0 position, 1 normal, 2 texture coordinate, 3 meanCurv.
    case SmoothLitProgram:
        glEnableVertexAttribArray(positionLocation);
        glEnableVertexAttribArray(normalLocation);
        disableTexCoordArray();
        disableValueArray();
        break;
    case SmoothTexturedProgram:
    case FlatTexturedProgram:
        glEnableVertexAttribArray(positionLocation);
        glEnableVertexAttribArray(normalLocation);
        glEnableVertexAttribArray(texCoordLocation);
        disableValueArray();
        break;
    // No normal array is needed, because the geometry stage derives the normal from the triangle's
    // corners.
    case FlatLitProgram:
        glEnableVertexAttribArray(positionLocation);
        disableNormalArray();
        disableTexCoordArray();
        break;
    case DirtyProgram:
        glEnableVertexAttribArray(positionLocation);
        // Enabled just when the state bit says there is a value array. With the array off, GL
        // feeds the shader one constant attribute value, so the 0.25 test gives the same answer
        // for the whole draw.
        if (stateBits & state_bits::ValueArray)
            glEnableVertexAttribArray(valueLocation);
        disableNormalArray();
        disableTexCoordArray();
        break;
    default: break;
    }
    // Light, colours and matrices come from the renderer's own state, while the specular settings,
    // eye position and texture below come from the record.
    uploadLightDirection();
    uploadColors();
    applyMatrices();
    const GLint* u = uniformLocations[kind];
    if (u[UniformSpecularIntensity] != -1)
        glProgramUniform1f(program, u[UniformSpecularIntensity], record.specularIntensity);
    if (u[UniformSpecularPower] != -1)
        glProgramUniform1f(program, u[UniformSpecularPower], record.specularPower);
    if (u[UniformEyePosition] != -1)
        glProgramUniform3fv(program, u[UniformEyePosition], 1, record.eyePosition);
    if (kind == SmoothTexturedProgram || kind == FlatTexturedProgram) {
        // The unit must be made active before the bind, which acts on the active unit. The sampler
        // is given the plain unit number: for textureUnit 2 the call here gets GL_TEXTURE2 and the
        // uniform gets 2.
        glActiveTexture(GLenum(GL_TEXTURE0 + record.textureUnit));
        // -1 stands for no texture and is turned into 0, GL's unbound name; a plain cast would
        // give 4294967295.
        glBindTexture(GL_TEXTURE_2D, record.texture == -1 ? 0u : GLuint(record.texture));
        if (u[UniformSampler] != -1)
            glProgramUniform1i(program, u[UniformSampler], record.textureUnit);
    }
}

void GLRenderer::uploadLightDirection()
{
    // NoProgram is tested first so that it is never used as an index. With UseLighting off nothing
    // is sent, and the program keeps the direction it was last given.
    if (currentProgram == NoProgram || programs[currentProgram] == 0 || !(viewFlags & view_flags::UseLighting))
        return;
    const GLint location = uniformLocations[currentProgram][UniformLightDirection];
    if (location != -1)
        glProgramUniform3fv(programs[currentProgram], location, 1, lightDirection);
}

void GLRenderer::uploadColors()
{
    // The renderer's alpha travels as the fourth component of each colour, but the fragment
    // sources take their final alpha from diffColor, so the diffuse upload is the one that sets
    // transparency. Call this again after a change to alpha, a colour or the back-face flag.
    if (currentProgram == NoProgram || programs[currentProgram] == 0)
        return;
    const GLuint program = programs[currentProgram];
    const GLint* u = uniformLocations[currentProgram];
    if (u[UniformDiffuse] != -1)
        glProgramUniform4f(program, u[UniformDiffuse], diffuse[0], diffuse[1], diffuse[2], alpha);
    if (u[UniformSpecular] != -1)
        glProgramUniform4f(program, u[UniformSpecular], specular[0], specular[1], specular[2], alpha);
    if (u[UniformAmbient] != -1)
        glProgramUniform4f(program, u[UniformAmbient], ambient[0], ambient[1], ambient[2], alpha);
    // backColor is both the base of a back face and a factor on its diffuse term. With tint 0.5
    // and ambient 0.4 it is 0.2; for diffuse 0.8 and d = -0.5 the shader adds 0.2 + 0.8 * 0.5 *
    // 0.2 = 0.28. Without the flag the plain ambient colour takes its place.
    if (u[UniformBack] != -1) {
        if (viewFlags & view_flags::ColorBackFaces)
            glProgramUniform4f(program, u[UniformBack], backTint[0] * ambient[0], backTint[1] * ambient[1],
                               backTint[2] * ambient[2], alpha);
        else
            glProgramUniform4f(program, u[UniformBack], ambient[0], ambient[1], ambient[2], alpha);
    }
}

void GLRenderer::useColorProgram(const float rgb[3], const float* matrix)
{
    // The arrays the colour program does not read are turned off even when it was not built; in
    // that case the stored matrix is left alone too.
    currentProgram = ColorProgram;
    disableNormalArray();
    disableTexCoordArray();
    disableValueArray();
    const GLuint program = programs[ColorProgram];
    if (program == 0)
        return;
    glUseProgram(program);
    glEnableVertexAttribArray(positionLocation);
    const GLint wvp = uniformLocations[ColorProgram][UniformWVP];
    // A given matrix holds 16 floats in column order and replaces the stored modelViewProjection,
    // so later uses, such as uploadPickMatrix, see it as well. Null draws with the matrix already
    // stored.
    if (matrix != nullptr) {
        std::copy(matrix, matrix + 16, modelViewProjection);
        if (wvp != -1)
            glProgramUniformMatrix4fv(program, wvp, 1, GL_FALSE, matrix);
    } else if (wvp != -1) {
        glProgramUniformMatrix4fv(program, wvp, 1, GL_FALSE, modelViewProjection);
    }
    setColorUniform(rgb);
}

void GLRenderer::setColorUniform(const float rgb[3])
{
    // glProgramUniform names its program, so the colour can be changed between draws without
    // regard to which program is bound. Alpha is read at this moment; a later change needs another
    // call.
    if (programs[ColorProgram] != 0 && colorLocation != -1)
        glProgramUniform4f(programs[ColorProgram], colorLocation, rgb[0], rgb[1], rgb[2], alpha);
}

void GLRenderer::usePickProgram()
{
    // Selects the program but uploads nothing: the matrix, type and object id come from the three
    // methods below. The position array is left as it was.
    currentProgram = PickProgram;
    if (programs[PickProgram] == 0)
        return;
    disableNormalArray();
    disableTexCoordArray();
    disableValueArray();
    glUseProgram(programs[PickProgram]);
}

void GLRenderer::setPickType(std::uint32_t type)
{
    // Becomes the first channel of each pick pixel. The shader declares a uint, and GL rejects the
    // signed and float upload calls for it.
    if (programs[PickProgram] != 0 && pickTypeLocation != -1)
        glProgramUniform1ui(programs[PickProgram], pickTypeLocation, type);
}

void GLRenderer::setPickObjectId(std::uint32_t id)
{
    // Becomes the second channel. The third, gl_PrimitiveID, starts again at 0 with each draw
    // call, so the id must be set before the draw it belongs to for the pair to identify a
    // primitive.
    if (programs[PickProgram] != 0 && objectIdLocation != -1)
        glProgramUniform1ui(programs[PickProgram], objectIdLocation, id);
}

void GLRenderer::uploadPickMatrix()
{
    const GLint wvp = uniformLocations[PickProgram][UniformWVP];
    if (programs[PickProgram] == 0 || wvp == -1)
        return;
    float m[16];
    // The product goes into a local array, so modelViewProjection stays fit for normal drawing.
    // Nothing keeps the uploaded product up to date: call this again whenever either matrix
    // changes.
    multiplyMatrices(m, pickMatrix, modelViewProjection);
    glProgramUniformMatrix4fv(programs[PickProgram], wvp, 1, GL_FALSE, m);
}
