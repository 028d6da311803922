import { preload } from "react-dom";
import { LandingPage } from "@/components/LandingPage";

export default function HomePage() {
  preload("/showcase/wedding-before.jpg", { as: "image" });
  preload("/showcase/wedding-after.jpg", { as: "image" });
  return <LandingPage />;
}
