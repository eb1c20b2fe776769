// The page of the app frame that is open. Routes of their own come with the frame's navigation.
import { Observable } from "../foundation/observable";

export type Page = "home" | "settings";

export const currentPage = new Observable<Page>("home");
