// Double dispatch over the precision of a mesh.
//
// Code that must run precision-specific work (the viewer's buffer upload, the
// writers) hands a MeshVisitor to MeshBase::accept: a single-precision mesh
// calls visitSingle with itself, a double-precision mesh visitDouble. accept
// returns what the visitor returned.
//
//     struct CountVertices final : MeshVisitor {
//         bool visitDouble(Mesh<double>& m) override { n = m.core.vertexCount; return true; }
//         bool visitSingle(Mesh<float>& m) override { n = m.core.vertexCount; return true; }
//         std::uint32_t n = 0;
//     };
#pragma once

template <typename Real>
class Mesh;

class MeshVisitor {
public:
    virtual ~MeshVisitor() = default;
    virtual bool visitDouble(Mesh<double>& mesh) = 0;
    virtual bool visitSingle(Mesh<float>& mesh) = 0;
};
