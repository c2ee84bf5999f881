<!DOCTYPE html>
<html lang="en">
<head>
<title>Write - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="wide">
%%include%%notice.inc%%
%%ifdef%%error%%<p class="alert" role="alert">%%error%%</p>%%endif%%
<form method="post" action="%%action%%" enctype="multipart/form-data" class="card stack compose">
<h1>%%ifdef%%b_reply%%Reply%%else%%New message%%endif%%</h1>
<label for="to">To</label>
<input type="text" id="to" name="to" value="%%ifdef%%a_reply%%%%a_reply%%%%else%%%%a_from%%%%endif%%" list="recent" autocomplete="email" aria-describedby="to_hint">
%%include%%compose.inc%%
<label for="subject">Subject</label>
<input type="text" id="subject" name="subject" value="%%h_subject%%">
<label for="message">Message</label>
<textarea id="message" name="message" rows="16">%%ifdef%%b_reply%%%%quote_body%%%%endif%%%%ifdef%%spell_back%%%%quote_body%%%%endif%%</textarea>
%%include%%compose_end.inc%%
</form>
%%include%%foot.inc%%
</main>
</body>
</html>
