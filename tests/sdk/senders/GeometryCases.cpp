// Rows for the geometry senders and the removal of the 6D target model. Lengths are given in
// millimetres unless a row sets another unit.

#include "SenderCases.h"

namespace sendertest {

// Each row gives a sender call, the caller's values after it as JSON, the frames the host should
// get, and a final count that is 0 where nothing goes out. Lengths are converted from the
// fixture's millimetres to inches.
std::vector<SenderCase> GeometryCases() {
    std::vector<SenderCase> rows;

    // The code is a byte: 'P' is 80, 0xFF is 255 (not -1).
    for (const auto& [code, sent] : {std::pair{'P', 80}, std::pair{static_cast<char>(0xFF), 255}}) {
        rows.push_back(
            {"SendLineToTarn with the code " + std::to_string(sent),
             [code = code](TarnInstrument& inst) {
                 // 25.4 mm and 50.8 mm arrive as 1 and 2 inches, both in the caller's points after
                 // the call and in the frame.
                 Tarnvector p1 = V(25.4, 0, 0), p2 = V(0, 50.8, 0);
                 inst.SendLineToTarn(p1, p2, code, "L1", "Col", {"line note"});
                 return QJsonObject{{"p1", J(p1)}, {"p2", J(p2)}};
             },
             R"({"p1":[1,0,0],"p2":[0,2,0]})",
             R"([{"type":"TarnIPGeomLine","collectionName":"Col","name":"L1","textLines":["line note"],
                             "point1":[1,0,0],"point2":[0,2,0],"code":)" +
                 std::to_string(sent) + "}]",
             1});
    }

    // The reserved value changes nothing.
    for (const double reserved : {0.0, 99.5}) {
        rows.push_back({"SendCircleToTarn with the reserved value " + JsonNumber(reserved),
                        [reserved](TarnInstrument& inst) {
                            // The rotation block maps X to Y and is sent as given. Only the
                            // translation column is converted: 25.4 mm becomes 1 inch, and the
                            // radius 12.7 mm becomes 0.5.
                            Tarnxform frame{{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 25.4}, {0, 0, 0, 1}}};
                            // The reserved argument appears nowhere in the expected frame, so both
                            // rows must produce identical output.
                            inst.SendCircleToTarn(frame, 12.7, reserved, "Circle", "Col", {});
                            return QJsonObject{{"frame", J(frame)}};
                        },
                        R"({"frame":[0,-1,0,0,1,0,0,0,0,0,1,1,0,0,0,1]})",
                        R"([{"type":"TarnIPGeomCircle","collectionName":"Col","name":"Circle","textLines":[],
                             "transform":[0,-1,0,0,1,0,0,0,0,0,1,1,0,0,0,1],"radius":0.5}])",
                        1});
    }

    rows.push_back(
        {"SendSphereToTarn in centimetres",
         [](TarnInstrument& inst) {
             // Unit 3 is centimetres in this row. The centre of 1 cm is 10 mm, and 10 × 0.03937
             // gives 0.3937 in; the radius of 2 cm gives 0.7874 in.
             inst.SetDistUnit(3);
             Tarnvector center = V(1, 0, 0);
             inst.SendSphereToTarn(center, 2, "Sphere", "Col", {"s1", "s2"});
             // Puts back the fixture's millimetres before the row returns.
             inst.SetDistUnit(4);
             return QJsonObject{{"center", J(center)}};
         },
         R"({"center":[0.3937007874015748,0,0]})",
         R"([{"type":"TarnIPGeomSphere","collectionName":"Col","name":"Sphere","textLines":["s1","s2"],
                         "center":[0.3937007874015748,0,0],"radius":0.7874015748031497}])",
         1});

    rows.push_back({"SendCylinderToTarn",
                    [](TarnInstrument& inst) {
                        // 254 mm becomes 10 inches and the radius of 25.4 mm becomes 1 inch.
                        Tarnvector p1 = V(0, 0, 0), p2 = V(0, 0, 254);
                        inst.SendCylinderToTarn(p1, p2, 25.4, "Cyl", "Col", {});
                        return QJsonObject{{"p1", J(p1)}, {"p2", J(p2)}};
                    },
                    R"({"p1":[0,0,0],"p2":[0,0,10]})",
                    R"([{"type":"TarnIPGeomCylinder","collectionName":"Col","name":"Cyl","textLines":[],
                         "point1":[0,0,0],"point2":[0,0,10],"radius":1}])",
                    1});

    // No plane packet exists: the frame is converted and nothing goes out, connected or not.
    rows.push_back({"SendPlaneToTarn",
                    [](TarnInstrument& inst) {
                        // Afterwards the caller's frame holds inches while its points are still in
                        // millimetres, as the expected caller JSON shows.
                        Tarnxform frame = Translation(25.4, 0, 0);
                        std::vector<Tarnvector> points{V(25.4, 0, 0)};
                        inst.SendPlaneToTarn(frame, points, "Plane", "Col", {});
                        return QJsonObject{{"frame", J(frame)}, {"points", J(points)}};
                    },
                    R"({"frame":[1,0,0,1,0,1,0,0,0,0,1,0,0,0,0,1],"points":[[25.4,0,0]]})", "[]", 0});

    rows.push_back({"Remove6DTargetModel",
                    [](TarnInstrument& inst) {
                        // Takes no arguments yet sends one frame: an identity transform with empty
                        // names, zero distances and fixed flag values.
                        inst.Remove6DTargetModel();
                        return QJsonObject{};
                    },
                    "{}",
                    R"([{"type":"TarnIPGeomFrame","collectionName":"","name":"","textLines":[],
                         "transform":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],
                         "flagA":1,"flagB":0,"flagC":1,"flagD":0,"secondDistance":0,"probeRadius":0}])",
                    1});

    return rows;
}

} // namespace sendertest
